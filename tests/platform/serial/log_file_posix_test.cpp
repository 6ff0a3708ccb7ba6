// Which paths the trace file is opened at: only a regular file, or none yet, and never by waiting on a pipe
// or a device or by following a symbolic link.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "platform/serial/log_file.h"

namespace korvane::platform {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() {
    char name[] = "/tmp/korvane-log-file.XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  ~LogFileTest() override { std::filesystem::remove_all(folder); }

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  std::string folder;
};

TEST_F(LogFileTest, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
  std::ofstream(Path("target.log")) << "kept\n";
  ASSERT_EQ(chmod(Path("target.log").c_str(), 0644), 0);
  ASSERT_EQ(symlink(Path("target.log").c_str(), Path("link.log").c_str()), 0);
  ASSERT_EQ(symlink(Path("absent.log").c_str(), Path("dangling.log").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);  // nobody reads it
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {Path("link.log"), "not a regular file: a symbolic link"},
      {Path("dangling.log"), "not a regular file: a symbolic link"},
      {Path("pipe"), "not a regular file: a pipe"},
      {Path("folder"), "not a regular file: a folder"},
      {"/dev/null", "not a regular file: a device"},
  };
  for (const auto& c : cases) {
    // Opened on a thread of its own, as an open that waits for a pipe's reader would never return: the test
    // then does not end, and the time limit of its run fails it.
    std::string error;
    std::FILE* file =
        std::async(std::launch::async, [&] { return OpenLogForAppending(c.path, error); }).get();
    EXPECT_EQ(file, nullptr) << c.path;
    if (file != nullptr) {
      std::fputs("written\n", file);  // where it goes shows which file was opened
      std::fclose(file);
    }
    EXPECT_EQ(error, c.why) << c.path;
  }
  struct stat status {};
  ASSERT_EQ(stat(Path("target.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u) << "the link's target keeps its mode";
  EXPECT_EQ(Contents(Path("target.log")), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(Path("absent.log"))) << "a dangling link's target is not made";
}

// Another user's file, even one anybody may write (as one made first in a shared /tmp would be), gets none of
// the traffic. Only root can give a file to another user, so an ordinary user's run has nothing to try.
TEST_F(LogFileTest, AnotherUsersFileGetsNothing) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making a file of another user needs root";
  }
  constexpr uid_t kOtherUser = 65534;
  std::ofstream(Path("theirs.log")) << "their line\n";
  ASSERT_EQ(chown(Path("theirs.log").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(Path("theirs.log").c_str(), 0666), 0);
  std::string error;
  std::FILE* file = OpenLogForAppending(Path("theirs.log"), error);
  EXPECT_EQ(file, nullptr);
  if (file != nullptr) {
    std::fclose(file);
  }
  EXPECT_EQ(error, "it belongs to another user (uid 65534), not to the user running this");
  EXPECT_EQ(Contents(Path("theirs.log")), "their line\n");
}

TEST_F(LogFileTest, ARegularFileIsAppendedToAndANewOneIsTheOwnersAlone) {
  std::ofstream(Path("trace.log")) << "earlier line\n";
  const mode_t mask = umask(022);
  for (const char* name : {"trace.log", "fresh.log"}) {
    std::string error;
    std::FILE* file = OpenLogForAppending(Path(name), error);
    ASSERT_NE(file, nullptr) << name << ": " << error;
    // Written to as any file is: the open's not waiting does not stay with the descriptor.
    EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0) << name;
    std::fputs("new line\n", file);
    std::fclose(file);
  }
  umask(mask);
  EXPECT_EQ(Contents(Path("trace.log")), "earlier line\nnew line\n");
  EXPECT_EQ(Contents(Path("fresh.log")), "new line\n");
  struct stat status {};
  ASSERT_EQ(stat(Path("fresh.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace korvane::platform
