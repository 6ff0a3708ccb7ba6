// korvane-cli inside the virtual machine, through the emulated FTDI adapter: a page's dump equals the memory
// image the simulator on the host serves; `ports` names the adapter by its /dev/serial/by-id link with its
// driver and USB ids, and `check` passes through it; once the host has pulled the adapter out, `ports` no
// longer lists it and `check` says it is gone.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/vm/guest_settings.h"
#include "tests/vm/host_requests.h"

extern char** environ;

namespace korvane::vm {
namespace {

// Runs a program to its end with its standard error in `errors` (so its progress line, written for a
// terminal, stays off the machine's console), and its standard output in `output` when one is given; its
// wait status.
int RunProgram(const std::vector<std::string>& argv, const std::string& errors,
               const std::string& output = {}) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) {
    pointers.push_back(const_cast<char*>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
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

// A program's exit status and what it printed.
struct Printed {
  int exit_status = -1;
  std::string out;
  std::string err;
};

Printed RunCli(const std::vector<std::string>& arguments) {
  char folder[] = "/tmp/korvane-vm-cli.XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    return {};
  }
  std::vector<std::string> argv{Settings().cli};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string out = std::string(folder) + "/out.txt";
  const std::string err = std::string(folder) + "/err.txt";
  const int status = RunProgram(argv, err, out);
  Printed printed{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
  std::filesystem::remove_all(folder);
  return printed;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits until /dev/serial/by-id lists the adapter (`present`) or no longer does.
bool WaitForTheLink(bool present, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    if (std::filesystem::exists(Settings().adapter_link, error) == present) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(VmCli, PortsNamesTheAdapterAndCheckPassesThroughItUntilItIsPulled) {
  unsetenv("KORVANE_COM1");
  unsetenv("KORVANE_COM2");
  const std::string link = Settings().adapter_link;

  const Printed listed = RunCli({"ports", "--json"});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_TRUE(Holds(listed.out, "\"name\": \"" + link + "\"")) << listed.out;
  EXPECT_TRUE(Holds(listed.out, "\"node\": \"/dev/ttyUSB0\"")) << listed.out;
  EXPECT_TRUE(Holds(listed.out, "\"driver\": \"ftdi_sio\"")) << listed.out;
  EXPECT_TRUE(Holds(listed.out, "\"vendor\": \"0403\"")) << listed.out;
  EXPECT_TRUE(Holds(listed.out, "\"product\": \"6001\"")) << listed.out;
  // The 16550 at the second legacy address, with the kernel's name of its driver: "serial" where the system's
  // firmware tables announce it (8250_pnp), "serial8250" otherwise.
  EXPECT_TRUE(Holds(listed.out, "\"node\": \"/dev/ttyS1\",\n      \"driver\": \"serial"))
      << "the 16550 UART is listed with its driver: " << listed.out;
  const Printed lines = RunCli({"ports"});
  ASSERT_EQ(lines.exit_status, 0) << lines.err;
  EXPECT_EQ(lines.out.rfind("COM1  " + link + " -> /dev/ttyUSB0  ftdi_sio, USB 0403:6001", 0), 0u)
      << "the adapter is the first line, as COM1: " << lines.out;

  const Printed checked = RunCli({"check"});
  std::printf("korvane-cli check through the adapter:\n%s", checked.out.c_str());
  EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
  EXPECT_TRUE(Holds(checked.out, "the adapter answers")) << checked.out;
  EXPECT_TRUE(Holds(checked.out, "✓ low-latency")) << "ftdi_sio offers low-latency mode: " << checked.out;
  EXPECT_FALSE(Holds(checked.out, "✗")) << checked.out;

  ASSERT_EQ(AskHost(Settings().exchange, "unplug", std::chrono::seconds(60)), "done");
  ASSERT_TRUE(WaitForTheLink(false, std::chrono::seconds(30))) << "udev did not remove " << link;
  const Printed gone_listing = RunCli({"ports", "--json"});
  EXPECT_EQ(gone_listing.exit_status, 0) << gone_listing.err;
  EXPECT_FALSE(Holds(gone_listing.out, link)) << gone_listing.out;
  EXPECT_FALSE(Holds(gone_listing.out, "/dev/ttyUSB0")) << gone_listing.out;
  const Printed gone_check = RunCli({"check", "--port", link});
  std::printf("korvane-cli check --port %s once it was pulled:\n%s%s", link.c_str(), gone_check.out.c_str(),
              gone_check.err.c_str());
  EXPECT_EQ(gone_check.exit_status, 3) << gone_check.out << gone_check.err;
  EXPECT_TRUE(Holds(gone_check.out + gone_check.err, "no such device")) << gone_check.out << gone_check.err;

  ASSERT_EQ(AskHost(Settings().exchange, "plug", std::chrono::seconds(60)), "done");
  ASSERT_TRUE(WaitForTheLink(true, std::chrono::seconds(30))) << "udev did not list the adapter again";
}

}  // namespace
}  // namespace korvane::vm
