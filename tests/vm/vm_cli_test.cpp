// korvane-cli inside the virtual machine, through the emulated FTDI adapter: a page's dump equals the memory
// image the simulator on the host serves.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/vm/guest_settings.h"

extern char** environ;

namespace korvane::vm {
namespace {

// Runs a program to its end with its standard error in `errors` (so its progress line, written for a
// terminal, stays off the machine's console); its wait status.
int RunProgram(const std::vector<std::string>& argv, const std::string& errors) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) {
    pointers.push_back(const_cast<char*>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned HexByte(const std::string& line, std::size_t at) {
  return static_cast<unsigned>(std::stoul(line.substr(at, 2), nullptr, 16));
}

// The data records of an Intel HEX file as address -> byte, every record's check sum verified; a record
// of another kind than data, end or extended linear address fails the test.
std::map<std::uint32_t, std::uint8_t> ReadIntelHex(const std::string& path) {
  std::map<std::uint32_t, std::uint8_t> cells;
  std::ifstream in(path);
  std::string line;
  std::uint32_t base = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    EXPECT_EQ(line[0], ':') << line;
    const unsigned count = HexByte(line, 1);
    EXPECT_EQ(line.size(), 11 + 2 * count) << line;
    unsigned sum = 0;
    for (std::size_t at = 1; at + 1 < line.size(); at += 2) {
      sum += HexByte(line, at);
    }
    EXPECT_EQ(sum & 0xFF, 0u) << "check sum of " << line;
    const unsigned offset = HexByte(line, 3) * 256 + HexByte(line, 5);
    switch (HexByte(line, 7)) {
      case 0x00:
        for (unsigned i = 0; i < count; ++i) {
          cells[base + offset + i] = static_cast<std::uint8_t>(HexByte(line, 9 + 2 * i));
        }
        break;
      case 0x01:
        return cells;
      case 0x04:
        base = (HexByte(line, 9) * 256 + HexByte(line, 11)) << 16;
        break;
      default:
        ADD_FAILURE() << "unexpected record " << line;
    }
  }
  ADD_FAILURE() << path << " has no end record";
  return cells;
}

TEST(VmCli, ADumpThroughTheAdapterEqualsTheSimulatorsImage) {
  unsetenv("KORVANE_COM1");
  unsetenv("KORVANE_COM2");
  char folder[] = "/tmp/korvane-vm-dump.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dump = std::string(folder) + "/page2.hex";

  const std::string errors = std::string(folder) + "/errors.txt";
  const int status = RunProgram({Settings().cli, "dump", "--pages", "2", "--pace", "60", "-o", dump}, errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "korvane-cli's wait status " << status << "; it said: " << ReadText(errors);

  const std::map<std::uint32_t, std::uint8_t> cells = ReadIntelHex(dump);
  EXPECT_EQ(cells.size(), 256u) << "page 2 holds 256 cells, and nothing else is in the dump";
  int wrong = 0;
  for (std::uint32_t address = 0x200; address < 0x300; ++address) {
    const auto found = cells.find(address);
    if (found == cells.end() || found->second != ImageBytes()[address]) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "cells of page 2 missing or unlike the image";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace korvane::vm
