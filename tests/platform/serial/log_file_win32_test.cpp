// Which paths the trace file is opened at on Windows: only a regular file, or none yet; never a device, a
// pipe, a folder or what a symbolic link points to. No serial port is named here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/serial/log_file.h"

namespace korvane::platform {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder = std::string(temp) + "korvane-log-file-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  ~LogFileTest() override {
    for (const char* name : {"link.log", "target.log", "trace.log", "fresh.log"})
      DeleteFileA(Path(name).c_str());
    RemoveDirectoryA(Path("folder").c_str());
    RemoveDirectoryA(folder.c_str());
  }

  std::string Path(const std::string& name) const { return folder + "\\" + name; }

  std::string folder;
};

TEST_F(LogFileTest, WhatIsNoRegularFileIsRefused) {
  ASSERT_TRUE(CreateDirectoryA(Path("folder").c_str(), nullptr));
  const std::string pipe_name = "\\\\.\\pipe\\korvane-log-file-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe =
      CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {Path("folder"), "not a regular file: a folder"},
      {pipe_name, "not a regular file: a pipe"},
      {"NUL", "not a regular file: a device"},
      {"\\\\?\\GLOBALROOT\\Device\\Null", "not a regular file: a device"},
  };
  for (const auto& c : cases) {
    std::string error;
    std::FILE* file = OpenLogForAppending(c.path, error);
    EXPECT_EQ(file, nullptr) << c.path;
    if (file != nullptr) {
      std::fputs("written\n", file);  // where it goes shows which file was opened
      std::fclose(file);
    }
    EXPECT_EQ(error, c.why) << c.path;
  }
  CloseHandle(pipe);
}

TEST_F(LogFileTest, ASymbolicLinkIsNotFollowed) {
  std::ofstream(Path("target.log"), std::ios::binary) << "kept\n";
  // Making a link takes a privilege or the developer mode, and some systems only pretend to make one.
  const bool made = CreateSymbolicLinkA(Path("link.log").c_str(), Path("target.log").c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesA(Path("link.log").c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "this system makes no symbolic link here";
  std::string error;
  std::FILE* file = OpenLogForAppending(Path("link.log"), error);
  EXPECT_EQ(file, nullptr);
  if (file != nullptr) {
    std::fputs("written\n", file);
    std::fclose(file);
  }
  EXPECT_EQ(error, "not a regular file: a symbolic link");
  EXPECT_EQ(Contents(Path("target.log")), "kept\n");
}

TEST_F(LogFileTest, ARegularFileIsAppendedToAndAMissingOneIsMade) {
  std::ofstream(Path("trace.log"), std::ios::binary) << "earlier line\n";
  // The second in the long form a path may take.
  for (const std::string& path : {Path("trace.log"), "\\\\?\\" + Path("fresh.log")}) {
    std::string error;
    std::FILE* file = OpenLogForAppending(path, error);
    ASSERT_NE(file, nullptr) << path << ": " << error;
    std::fputs("new line\n", file);
    std::fclose(file);
  }
  // Written in text mode, as files for reading on Windows are.
  EXPECT_EQ(Contents(Path("trace.log")), "earlier line\nnew line\r\n");
  EXPECT_EQ(Contents(Path("fresh.log")), "new line\r\n");
}

}  // namespace
}  // namespace korvane::platform
