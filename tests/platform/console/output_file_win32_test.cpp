// The file a run writes its result to, on Windows (run under Wine here): in a private folder; the only
// device written into is NUL, which holds nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console/output_file.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// These tests run OutputFile against real files in a private folder, calling Open first and then
// Write, and compare the folder's listing and contents with what should be there. Open refuses a
// name that cannot be written and, for an ordinary file, puts a temporary file beside it while the
// old content stays readable. Write then puts a complete result in place of the target, or a
// partial one under a numbered name next to it, and reports the name it used. The Wine check only
// changes the wording of the printed notes.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The process id and tick count in the folder name keep runs at the same time apart. The test
// framework builds a new fixture for each test, so each one starts with an empty folder.
class OutputFileWin32Test : public ::testing::Test {
 protected:
  OutputFileWin32Test() {
    folder_ = fs::temp_directory_path() / ("korvane-output-test-" + std::to_string(GetCurrentProcessId()) +
                                           "-" + std::to_string(GetTickCount64()));
    fs::create_directories(folder_);
  }
  ~OutputFileWin32Test() override {
    // The error code overload keeps a failed deletion from throwing, since an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  // Folders are listed as well as files. The system gives entries in no promised order, so they
  // are sorted to let tests compare whole lists.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

// Binary mode keeps line ends as given. The stream closes on return, so no handle of the test's
// own is open on the file when OutputFile comes to replace it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST_F(OutputFileWin32Test, ACompleteResultReplacesTheFileWrittenThrough) {
  const std::string path = File("backup.hex");
  // The old text is longer than the new, so writing over it in place without cutting it would
  // leave a tail that the later comparison catches.
  WriteText(path, "old content, longer than the new one");
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  const std::vector<std::string> names = Names();
  // The target and one temporary file. A dot sorts before a letter, so the temporary one is
  // names[0]; only the start of its name is checked, as the ending varies.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".backup.hex.korvane-tmp-", 0), 0u) << names[0];
  EXPECT_EQ(ReadText(path), "old content, longer than the new one");
  std::string written_to;
  ASSERT_TRUE(file.Write(Bytes("new"), OutputContent::Complete, written_to, error)) << error;
  EXPECT_EQ(written_to, path);
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"backup.hex"});
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk; no test can pull the power to show it.
  std::printf(
      "note: the file was replaced by MoveFileExW with MOVEFILE_WRITE_THROUGH; that the move reached "
      "the disk before the call returned cannot be observed from a test%s\n",
      UnderWine() ? " (this run is under Wine, on the host's file system)" : "");
}

TEST_F(OutputFileWin32Test, APartialResultKeepsTheOldFileAndGoesBesideIt) {
  const std::string path = File("backup.hex");
  WriteText(path, "the whole backup");
  // Each round opens the same path afresh. The first leaves partial-1 behind, so the second has to
  // move on to partial-2. The wanted name doubles as the content, which shows if a round wrote
  // into the other's file.
  for (const char* wanted : {"backup.partial-1.hex", "backup.partial-2.hex"}) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    std::string written_to;
    ASSERT_TRUE(file.Write(Bytes(wanted), OutputContent::Partial, written_to, error)) << error;
    EXPECT_EQ(fs::path(written_to).filename().string(), wanted);
    EXPECT_EQ(ReadText(written_to), wanted);
  }
  EXPECT_EQ(ReadText(path), "the whole backup");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"backup.hex", "backup.partial-1.hex", "backup.partial-2.hex"}));
}

// NUL is written into, complete or partial, and no file of that name, nor a temporary file, is made.
TEST_F(OutputFileWin32Test, TheNulDeviceIsWrittenIntoNeverRenamedOver) {
  const fs::path before = fs::current_path();
  // A bare "NUL" is relative, so a file made by mistake under that name would land in this folder,
  // where Names() looks.
  fs::current_path(folder_);
  for (const OutputContent kind : {OutputContent::Complete, OutputContent::Partial}) {
    for (const std::string& name : {std::string("NUL"), std::string("nul"), File("NUL")}) {
      OutputFile file;
      std::string error;
      ASSERT_TRUE(file.Open(name, error)) << name << ": " << error;
      EXPECT_TRUE(Names().empty()) << name << ": no temporary file for a device";
      std::string written_to;
      ASSERT_TRUE(file.Write(Bytes(":00000001FF\n"), kind, written_to, error)) << name << ": " << error;
      EXPECT_EQ(written_to, name);
    }
  }
  // The fixture deletes the folder next, and Windows does not remove a folder that is a process's
  // current one.
  fs::current_path(before);
  EXPECT_TRUE(Names().empty());
  std::printf(
      "note: CON is not written to here: under a test runner it has no console to show what it "
      "got%s\n",
      UnderWine() ? ", and Wine gives its programs none of their own" : "");
}

// Two leftovers fit the temporary name pattern for backup.hex: Ab12Cd, which nobody holds and
// which must go, and Held01, which must survive because it is open.
TEST_F(OutputFileWin32Test, AbandonedTemporaryFilesOfTheSameNameAreRemovedAndNothingElse) {
  const std::string path = File("backup.hex");
  WriteText(path, "old");
  WriteText(File(".backup.hex.korvane-tmp-Ab12Cd"), ":0");
  // A writer still at work holds its file open and shares nothing.
  const HANDLE held = CreateFileA(File(".backup.hex.korvane-tmp-Held01").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Each of these misses the pattern in one way: seven characters at the end instead of six,
  // another target's name, no leading dot, or a folder instead of a file.
  const std::vector<std::string> kept = {".backup.hex.korvane-tmp-Ab12Cde", ".other.hex.korvane-tmp-Ab12Cd",
                                         "backup.hex.korvane-tmp-Ab12Cd", ".backup.hex.korvane-tmp-Folder"};
  for (const std::string& name : kept) {
    if (name == ".backup.hex.korvane-tmp-Folder") {
      fs::create_directory(File(name));
    } else {
      WriteText(File(name), "x");
    }
  }
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  std::string written_to;
  ASSERT_TRUE(file.Write(Bytes("new"), OutputContent::Complete, written_to, error)) << error;
  // The handle stays open across both Open and Write, so neither can delete that file. It is
  // closed before the fixture clears the folder, which the unshared handle would otherwise block.
  CloseHandle(held);
  std::vector<std::string> expected = kept;
  expected.push_back("backup.hex");
  expected.push_back(".backup.hex.korvane-tmp-Held01");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(ReadText(path), "new");
}

TEST_F(OutputFileWin32Test, ANameThatCannotBeWrittenIsFoundAtOpen) {
  WriteText(File("plain-file"), "x");
  fs::create_directory(File("folder"));
  // The reason names the whole parent folder, not the first missing part of it:
  // missing\deeper\dump.hex reports missing\deeper. A forward slash splits the path just as a
  // backslash does.
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {File("missing\\dump.hex"), "the folder " + File("missing") + " does not exist"},
      {File("missing\\deeper\\dump.hex"), "the folder " + File("missing\\deeper") + " does not exist"},
      {File("missing/dump.hex"), "the folder " + File("missing") + " does not exist"},
      {File("plain-file\\dump.hex"), File("plain-file") + " is a file, not a folder"},
      {File("folder"), "it is a folder"},
  };
  for (const auto& [path, reason] : cases) {
    OutputFile file;
    std::string error;
    EXPECT_FALSE(file.Open(path, error)) << path;
    EXPECT_EQ(error, path + ": cannot be written (" + reason + ")");
  }
  // A refused Open leaves nothing behind: only the two entries made at the start remain.
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "plain-file"}));
}

}  // namespace
}  // namespace korvane::platform
