// The pure rules of lock files: which name a device's lock file has, and which process id a lock file's text
// names.
#include "platform/serial/posix/port_lock_posix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {
namespace {

TEST(LockFileNameTest, FromTheResolvedDevicePath) {
  struct Case {
    const char* resolved;
    const char* name;
  };
  const std::vector<Case> cases{
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/ttyACM1", "LCK..ttyACM1"},
      {"/dev/ttyS0", "LCK..ttyS0"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/usb/tty/0", "LCK..usb_tty_0"},
      {"/tmp/ports/ttyFake", "LCK..ttyFake"},
      {"/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LockFileNameOfResolvedDevice(c.resolved), c.name) << c.resolved;
  }
}

TEST(LockTextTest, TheProcessIdTenWideAndANewline) {
  EXPECT_EQ(LockText(1234), "      1234\n");
  EXPECT_EQ(LockText(7), "         7\n");
  EXPECT_EQ(LockText(2147483647), "2147483647\n");
}

TEST(ProcessIdInLockTextTest, EveryCommonFormOfTheProcessId) {
  struct Case {
    std::string text;
    std::optional<pid_t> pid;
  };
  const std::vector<Case> cases{
      {"      1234\n", 1234},
      {"1234", 1234},
      {"  42  \r\n", 42},
      {"\t0000099\n", 99},
      {"2147483647\n", 2147483647},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"         0\n", std::nullopt},
      {"-5\n", std::nullopt},
      {"12ab\n", std::nullopt},
      {"12 34\n", 12},
      {"      1234 minicom root\n", 1234},
      {"1234\tpicocom\n", 1234},
      {"1234\nkorvane-other\nworkshop-pc\n", 1234},  // process id, program, host: a line each
      {"1234minicom\n", std::nullopt},
      {"2147483648\n", std::nullopt},
      {"99999999999999999999\n", std::nullopt},
      {std::string("\xd2\x04\0\0", 4), 1234},  // a process id stored as a binary C int
      {std::string("\xff\xff\xff\xff", 4), std::nullopt},
      {std::string("\0\0\0\0", 4), std::nullopt},
      {std::string("\xd2\x04\0\0\n", 5), std::nullopt},
      {"minicom\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessIdInLockText(c.text), c.pid) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace korvane::platform
