// A device's stable name beside its node: the /dev/serial/by-id link that leads to it, or the COM name.
#include "platform/serial/port_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#endif

namespace korvane::platform {
namespace {

// Checks the choice of a stable name at two levels. StableNameAmong is given its listing as a
// value, so its rules are tried without any files; IdentifyPort starts from a PortDevice and finds
// the listing itself. On POSIX that listing is a temporary folder named through
// KORVANE_SERIAL_BY_ID_DIR, which has to be set before the calls and put back after them; on
// Windows the COM name serves as both stable name and node.
TEST(StableNameTest, IsTheListedNameThatLeadsToTheNode) {
  const std::vector<ListedPort> listing{
      {"/dev/serial/by-id/usb-B-port0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-A-port0", "/dev/ttyUSB0"},  // one adapter, two links: the first by name
      {"/dev/serial/by-id/usb-C-if00", "/dev/ttyACM0"},
  };
  struct Case {
    std::string path;
    std::string node;
    std::string stable;
  };
  // A path that is itself a listed link keeps its name, so usb-B stays usb-B although usb-A sorts
  // first. Any other path is matched by its node: /dev/my-adapter is not listed, but its node
  // /dev/ttyACM0 is, which gives usb-C. With no entry for the node, the path comes back unchanged.
  for (const auto& [path, node, stable] : std::vector<Case>{
           {"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-A-port0"},
           {"/dev/serial/by-id/usb-B-port0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-B-port0"},
           {"/dev/ttyACM0", "/dev/ttyACM0", "/dev/serial/by-id/usb-C-if00"},
           {"/dev/my-adapter", "/dev/ttyACM0", "/dev/serial/by-id/usb-C-if00"},
           {"/dev/pts/3", "/dev/pts/3", "/dev/pts/3"},
           {"/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"},
       }) {
    EXPECT_EQ(StableNameAmong(path, node, listing), stable) << path;
  }
  EXPECT_EQ(StableNameAmong("/dev/ttyUSB0", "/dev/ttyUSB0", {}), "/dev/ttyUSB0");
}

#ifdef _WIN32

TEST(PortIdentityTest, IsTheComName) {
  EXPECT_EQ(IdentifyPort(PortDevice{"", "\\\\.\\COM12", "COM12"}), (PortIdentity{"COM12", "COM12"}));
  // The item chosen in the window has no part in the identity: COM1 was mapped to COM4, so COM4 is
  // the name.
  EXPECT_EQ(IdentifyPort(PortDevice{"COM1", "\\\\.\\COM4", "COM4"}), (PortIdentity{"COM4", "COM4"}));
}

#else

// A folder of the test's own in place of /dev/serial/by-id, with a stand-in for a device node (a plain file:
// nothing here is ever opened) and a link to it.
TEST(PortIdentityTest, FindsTheLinkInTheListingFolder) {
  char pattern[] = "/tmp/korvane-identity.XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  std::filesystem::create_directory(folder / "by-id");
  std::ofstream(folder / "ttyUSB7").put('\n');
  std::ofstream(folder / "ttyUSB8").put('\n');
  // A relative link target is resolved from the link's own folder, so this leads from by-id up to
  // ttyUSB7 beside it.
  std::filesystem::create_symlink("../ttyUSB7", folder / "by-id" / "usb-Cable_A-if00-port0");
  // Resolved in full because the temporary folder may itself lie behind a link, and the node is
  // expected in its resolved form.
  const std::string node = std::filesystem::canonical(folder / "ttyUSB7").string();
  const std::string link = (folder / "by-id" / "usb-Cable_A-if00-port0").string();
  const char* saved = std::getenv("KORVANE_SERIAL_BY_ID_DIR");
  // Copied before setenv, which may invalidate the text that getenv returned; afterwards the
  // pointer is only compared with null.
  const std::string restore = saved != nullptr ? saved : "";
  setenv("KORVANE_SERIAL_BY_ID_DIR", (folder / "by-id").c_str(), 1);

  EXPECT_EQ(IdentifyPort(PortDevice{"", node, node}), (PortIdentity{link, node})) << "by its node";
  EXPECT_EQ(IdentifyPort(PortDevice{"COM1", link, link}), (PortIdentity{link, node})) << "by its link";
  const std::string other = std::filesystem::canonical(folder / "ttyUSB8").string();
  EXPECT_EQ(IdentifyPort(PortDevice{"", other, other}), (PortIdentity{other, other})) << "no link";
  const std::string missing = (folder / "ttyUSB9").string();
  // Nothing exists at this path, so it cannot be resolved: the name is kept as given for both
  // halves.
  EXPECT_EQ(IdentifyPort(PortDevice{"", missing, missing}), (PortIdentity{missing, missing}));

  // A variable that was unset is removed again, not left set to an empty string.
  if (saved != nullptr) {
    setenv("KORVANE_SERIAL_BY_ID_DIR", restore.c_str(), 1);
  } else {
    unsetenv("KORVANE_SERIAL_BY_ID_DIR");
  }
  std::filesystem::remove_all(folder);
}

#endif

}  // namespace
}  // namespace korvane::platform
