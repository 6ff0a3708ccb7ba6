// The Linux survey of a tree of folders laid out as the system's /dev, /dev/serial/by-id, /sys, /proc and
// lock folder, with regular files standing in for the device nodes. Nothing here reads the system's own
// folders.
#include "platform/serial/posix/port_survey_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/platform/serial/open_watch.h"
#include "tests/platform/serial/survey_text.h"
#include "tests/support/temp_folder.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The tree, built piece by piece as each test needs it.
class FakeSystem {
 public:
  explicit FakeSystem(const fs::path& root) : root_(root), owner_(getuid() == 0 ? 4242 : getuid()) {
    fs::create_directories(dev());
    fs::create_directories(sys() / "class" / "tty");
    fs::create_directories(usb_devices());
    fs::create_directories(lock());
  }

  fs::path dev() const { return root_ / "dev"; }
  fs::path by_id() const { return root_ / "by-id"; }
  fs::path sys() const { return root_ / "sys"; }
  fs::path usb_devices() const { return sys() / "bus" / "usb" / "devices"; }
  fs::path proc() const { return root_ / "proc"; }
  fs::path lock() const { return root_ / "lock"; }

  // A USB device with its ids and texts (a text left empty has no file), listed in the USB device folder.
  fs::path UsbDevice(const std::string& name, const std::string& vendor, const std::string& product,
                     const std::string& manufacturer, const std::string& product_text,
                     const std::string& serial) {
    const fs::path device = sys() / "devices" / "pci0000:00" / "usb1" / name;
    WriteText(device / "idVendor", vendor + "\n");
    WriteText(device / "idProduct", product + "\n");
    const std::pair<const char*, const std::string*> texts[] = {
        {"manufacturer", &manufacturer}, {"product", &product_text}, {"serial", &serial}};
    for (const auto& [file, text] : texts) {
      if (!text->empty()) {
        WriteText(device / file, *text + "\n");
      }
    }
    fs::create_directory_symlink(device, usb_devices() / name);
    return device;
  }

  // An interface of a USB device, bound to `driver` when not empty.
  fs::path Interface(const fs::path& device, const std::string& number, const std::string& driver) {
    const std::string name = device.filename().string() + ":" + number;
    const fs::path interface = device / name;
    fs::create_directories(interface);
    fs::create_directory_symlink(interface, usb_devices() / name);
    if (!driver.empty()) {
      Bind(interface, driver);
    }
    return interface;
  }

  // The folder `hardware` bound to `driver`.
  void Bind(const fs::path& hardware, const std::string& driver) {
    const fs::path folder = sys() / "bus" / "drivers" / driver;
    fs::create_directories(folder);
    fs::create_directories(hardware);
    fs::create_directory_symlink(folder, hardware / "driver");
  }

  // The tty `name` on `hardware` (no hardware: a console's), with its UART type when given, and its node.
  void Tty(const std::string& name, const std::optional<fs::path>& hardware, const char* type = nullptr,
           mode_t mode = 0666) {
    const fs::path folder = (hardware ? *hardware : sys() / "devices" / "virtual") / "tty" / name;
    fs::create_directories(folder);
    if (hardware) {
      fs::create_directory_symlink(*hardware, folder / "device");
    }
    if (type != nullptr) {
      WriteText(folder / "type", std::string(type) + "\n");
    }
    fs::create_directory_symlink(folder, sys() / "class" / "tty" / name);
    Node(name, mode);
  }

  // A regular file standing in for the device node dev/`name`, owned by owner().
  fs::path Node(const std::string& name, mode_t mode = 0666) {
    const fs::path node = dev() / name;
    WriteText(node, "");
    if (getuid() == 0 && chown(node.c_str(), owner_, getgid()) != 0) {
      throw std::runtime_error("cannot give " + node.string() + " away");
    }
    chmod(node.c_str(), mode);
    return node;
  }

  // The owner of the nodes: this user, or another than root when the test runs as root.
  uid_t owner() const { return owner_; }

  void ById(const std::string& link, const std::string& node) {
    fs::create_directories(by_id());
    fs::create_symlink(dev() / node, by_id() / link);
  }

  // A running process with the nodes it has open; `readable` false: its fd folder cannot be read, as another
  // user's (a file stands in for it, which cannot be read as a folder even by root).
  void Process(int pid, const std::string& comm, const std::vector<std::string>& open_nodes,
               bool readable = true) {
    const fs::path folder = proc() / std::to_string(pid);
    WriteText(folder / "comm", comm + "\n");
    if (!readable) {
      WriteText(folder / "fd", "");
      return;
    }
    fs::create_directories(folder / "fd");
    int fd = 3;
    for (const std::string& node : open_nodes) {
      fs::create_symlink(dev() / node, folder / "fd" / std::to_string(fd++));
    }
  }

  // The process `pid` also holds the master side of pseudo-terminal `index` (a /dev/ptmx descriptor, its
  // fdinfo naming the terminal), as the program at a terminal's other end does.
  void PtyMaster(int pid, int index) {
    const fs::path folder = proc() / std::to_string(pid);
    fs::create_directories(folder / "fdinfo");
    const std::string fd = std::to_string(100 + index);
    fs::create_symlink("/dev/ptmx", folder / "fd" / fd);
    WriteText(folder / "fdinfo" / fd,
              "pos:\t0\nflags:\t02\nmnt_id:\t25\ntty-index:\t" + std::to_string(index) + "\n");
  }

  void Lock(const std::string& name, const std::string& text) { WriteText(lock() / name, text); }

  // Roots for a user who owns none of the tree's files and is in none of its groups, whose name for the
  // files' owner is "root" and for their group "dialout".
  PosixSurveyRoots Roots() const {
    PosixSurveyRoots roots;
    roots.devices = dev().string();
    roots.by_id = by_id().string();
    roots.sys = sys().string();
    roots.usb_devices = usb_devices().string();
    roots.processes = proc().string();
    roots.lock_folders = {(root_ / "no-lock-folder").string(), lock().string()};
    roots.user = {owner_ + 1, "ada", getgid() + 1, {getgid() + 1}};
    roots.own_pid = 4300;
    roots.group = [](gid_t) { return GroupEntry{"dialout", {"bea"}}; };
    const uid_t owner = owner_;
    roots.user_name = [owner](uid_t uid) { return uid == owner ? std::string("root") : std::string(); };
    const fs::path processes = proc();
    roots.process_alive = [processes](pid_t pid) { return fs::exists(processes / std::to_string(pid)); };
    return roots;
  }

 private:
  fs::path root_;
  uid_t owner_;
};

const std::string kFirst = "the first USB serial adapter listed (ttyUSB before ttyACM, then by name)";
const std::string kSecond = "the second USB serial adapter listed (ttyUSB before ttyACM, then by name)";
const std::string kFtdiLink = "usb-Cable_Maker_USB_Serial_Cable_A10KZP4M-if00-port0";
const std::string kCh340Link = "usb-1a86_USB_Serial-if00-port0";
const std::string kAcmLink = "usb-Example_Test_Board_1234-if00";

// Adapters on USB (one this user may not open, one without a tty), built-in ports (one with no UART), lock
// files live and stale, programs that hold ports, ModemManager and brltty, and a process that cannot be read.
void LayAWorkshop(FakeSystem& system) {
  const fs::path ftdi =
      system.UsbDevice("1-1", "0403", "6001", "Cable Maker", "USB Serial Cable", "A10KZP4M");
  const fs::path ftdi_port = system.Interface(ftdi, "1.0", "") / "ttyUSB0";
  system.Bind(ftdi_port, "ftdi_sio");
  system.Tty("ttyUSB0", ftdi_port);
  system.ById(kFtdiLink, "ttyUSB0");

  const fs::path ch340 = system.UsbDevice("1-2", "1a86", "7523", "", "USB Serial", "");
  const fs::path ch340_port = system.Interface(ch340, "1.0", "") / "ttyUSB1";
  system.Bind(ch340_port, "ch341");
  system.Tty("ttyUSB1", ch340_port, nullptr, 0660);
  system.ById(kCh340Link, "ttyUSB1");

  const fs::path board = system.UsbDevice("1-3", "1234", "5678", "Example", "Test Board", "1234");
  system.Tty("ttyACM0", system.Interface(board, "1.0", "cdc_acm"));
  system.ById(kAcmLink, "ttyACM0");

  system.Interface(system.UsbDevice("1-4", "1a86", "7523", "", "USB Serial", ""), "1.0", "usbfs");

  const fs::path uarts = system.sys() / "devices" / "platform" / "serial8250";
  system.Bind(uarts, "serial8250");
  system.Tty("ttyS0", uarts, "4");
  system.Tty("ttyS1", uarts, "0");
  system.Tty("tty0", std::nullopt);
  system.ById("usb-Gone_Adapter-if00-port0", "ttyUSB9");

  system.Lock("LCK..ttyUSB0", "      4100\n");
  system.Lock("LCK..ttyACM0", "      4999\n");
  system.Lock("LCK..ttyS0", "");
  system.Process(1, "systemd", {});
  system.Process(500, "ModemManager", {}, false);
  system.Process(600, "brltty", {});
  system.Process(4100, "minicom", {"ttyUSB0"});
  system.Process(4200, "picocom", {"ttyS0"});
  system.Process(4300, "korvane-cli", {"ttyS0", "ttyACM0"});
}

const std::string kWorkshop =
    "<root>/by-id/" + kCh340Link + "  [COM1: " + kFirst +
    "]\n"
    "  node <root>/dev/ttyUSB1, driver ch341\n"
    "  usb 1a86:7523 \"\" \"USB Serial\" serial \"\"\n"
    "  access refused: <root>/dev/ttyUSB1 is root:dialout -rw-rw----, and you are not in dialout; remedy: "
    "sudo "
    "usermod -aG dialout $USER, then log out and in again\n"
    "<root>/by-id/" +
    kFtdiLink + "  [COM2: " + kSecond +
    "]\n"
    "  node <root>/dev/ttyUSB0, driver ftdi_sio\n"
    "  usb 0403:6001 \"Cable Maker\" \"USB Serial Cable\" serial \"A10KZP4M\"\n"
    "  access allowed\n"
    "  held by minicom (pid 4100): lock file <root>/lock/LCK..ttyUSB0, and has it open\n"
    "<root>/by-id/" +
    kAcmLink +
    "\n"
    "  node <root>/dev/ttyACM0, driver cdc_acm\n"
    "  usb 1234:5678 \"Example\" \"Test Board\" serial \"1234\"\n"
    "  access allowed\n"
    "<root>/dev/ttyS0\n"
    "  node <root>/dev/ttyS0, driver serial8250\n"
    "  access allowed\n"
    "  held by ? (pid 0): lock file <root>/lock/LCK..ttyS0, being written\n"
    "  held by picocom (pid 4200): has it open\n"
    "unbound CH340 1a86:7523 at 1-4, interface driver usbfs: a CH340 USB serial adapter (1a86:7523, USB "
    "device "
    "1-4) is plugged in but has no device: brltty has most likely claimed it for a braille display; sudo "
    "systemctl mask brltty-udev.service brltty.service, or remove brltty if no braille display is used, then "
    "plug the adapter in again\n"
    "troublemaker ModemManager (pid 500): probes new serial ports with modem commands for several seconds "
    "after "
    "they appear, and may hold them meanwhile; remedy: sudo systemctl stop ModemManager, or a udev rule "
    "ENV{ID_MM_DEVICE_IGNORE}=\"1\" for the adapter\n"
    "troublemaker brltty (pid 600): claims USB serial chips it knows (CH340, CP210x and others) for braille "
    "displays, so no ttyUSB device appears for them; remedy: sudo systemctl mask brltty-udev.service "
    "brltty.service, or remove brltty if no braille display is used, then plug the adapter in again\n"
    "note: the open files of 1 process of other users could not be read: a program of another user that has "
    "a "
    "port open is not named (its lock file still is)\n";

TEST(PosixPortSurveyTest, AWorkshopOfAdaptersPortsAndPrograms) {
  korvane::testing::TempFolder folder;
  FakeSystem system(folder.path());
  LayAWorkshop(system);
  const korvane::testing::OpenWatch nodes(system.dev());

  const PortSurvey survey = SurveyPortsUnder(system.Roots());

  EXPECT_EQ(korvane::testing::SurveyText(survey, folder.path().string()), kWorkshop);
  EXPECT_FALSE(nodes.SawAnOpen()) << "the survey opens no device node";
  EXPECT_TRUE(fs::exists(system.lock() / "LCK..ttyACM0")) << "a stale lock file stays";
}

// The simulator's pseudo-terminal named by KORVANE_COM1, held by another program's lock file. The simulator
// at its other end (the master side, and the terminal open to keep it up) holds nothing; a program that also
// has the terminal open, the master side of another one in its hands, does.
TEST(PosixPortSurveyTest, TheSimulatorsTerminalByTheVariable) {
  korvane::testing::TempFolder folder;
  FakeSystem system(folder.path());
  system.Node("pts/3", 0620);
  system.Node("pts/5", 0620);
  system.Lock("LCK..pts_3", "4500 korvane-cli\n");
  system.Process(4500, "korvane-cli", {});
  system.Process(4600, "korvane-sim", {"pts/3"});
  system.PtyMaster(4600, 3);
  system.Process(4700, "screen", {"pts/3"});
  system.PtyMaster(4700, 5);
  PosixSurveyRoots roots = system.Roots();
  roots.com1 = "/dev/pts/3";
  roots.user.uid = system.owner();

  const PortSurvey survey = SurveyPortsUnder(roots);

  EXPECT_EQ(
      korvane::testing::SurveyText(survey, folder.path().string()),
      "/dev/pts/3  [COM1: KORVANE_COM1 names it]\n"
      "  node <root>/dev/pts/3\n"
      "  access allowed\n"
      "  held by korvane-cli (pid 4500): lock file <root>/lock/LCK..pts_3\n"
      "  held by screen (pid 4700): has it open\n"
      "note: COM2 = /dev/ttyS1 (no USB serial adapter is listed, so /dev/ttyS1), which does not exist\n");
  const std::optional<SurveyedPort> com1 = FindSurveyedPort(survey, "Com1");
  ASSERT_TRUE(com1.has_value());
  EXPECT_EQ(com1->node, (system.dev() / "pts" / "3").string());
}

// No adapter: the built-in ports are the items, the second without a UART; root, and no /proc to read. The
// first is reached as newer kernels lay it out, through the serial core's port and controller devices, and
// the driver named is that of the hardware above them.
TEST(PosixPortSurveyTest, BuiltInPortsOnlyAsRootWithoutProcesses) {
  korvane::testing::TempFolder folder;
  FakeSystem system(folder.path());
  const fs::path firmware_port = system.sys() / "devices" / "pnp0" / "00:00";
  system.Bind(firmware_port, "serial");
  system.Bind(firmware_port / "00:00:0", "ctrl");
  system.Bind(firmware_port / "00:00:0" / "00:00:0.0", "port");
  const fs::path serial_base = system.sys() / "bus" / "serial-base";
  fs::create_directories(serial_base);
  fs::create_directory_symlink(serial_base, firmware_port / "00:00:0" / "subsystem");
  fs::create_directory_symlink(serial_base, firmware_port / "00:00:0" / "00:00:0.0" / "subsystem");
  system.Tty("ttyS0", firmware_port / "00:00:0" / "00:00:0.0", "4", 0660);
  const fs::path uarts = system.sys() / "devices" / "platform" / "serial8250";
  system.Bind(uarts, "serial8250");
  system.Tty("ttyS1", uarts, "0", 0660);
  PosixSurveyRoots roots = system.Roots();
  roots.user.uid = 0;
  roots.processes = (folder.path() / "no-proc").string();

  EXPECT_EQ(korvane::testing::SurveyText(SurveyPortsUnder(roots), folder.path().string()),
            "<root>/dev/ttyS0  [COM1: no USB serial adapter is listed, so /dev/ttyS0]\n"
            "  node <root>/dev/ttyS0, driver serial\n"
            "  access allowed\n"
            "/dev/ttyS1  [COM2: no USB serial adapter is listed, so /dev/ttyS1]\n"
            "  node <root>/dev/ttyS1, driver serial8250\n"
            "  access allowed\n"
            "note: <root>/dev/ttyS1 has no UART behind it (the kernel reads its type as unknown): opening it "
            "fails\n"
            "note: you are root, who may open every port: the ports' permissions were not checked, and an "
            "ordinary user may not be allowed what root is\n"
            "note: the running programs (<root>/no-proc) could not be read: programs that have a port open, "
            "ModemManager and brltty are not named\n");
}

TEST(PosixPortSurveyTest, WhetherThisUserMayOpenAPort) {
  struct Case {
    const char* what;
    mode_t mode;
    bool owner;
    bool member;                      // in the session's groups
    std::vector<std::string> listed;  // the group's members in the group database
    bool login_group;                 // the group is the user's own
    std::string problem_end;          // after "<node> is root:dialout "; empty when allowed
    std::string remedy;
  };
  const std::string not_in = "sudo usermod -aG dialout $USER, then log out and in again";
  const std::string later = "log out and in again (or run newgrp dialout)";
  const std::string udev =
      "a udev rule that gives the device a group you are in and lets that group read and write it "
      "(GROUP=\"dialout\", MODE=\"0660\"), then plug the adapter in again";
  const std::vector<Case> cases{
      {"anybody may", 0666, false, false, {}, false, "", ""},
      {"a member of its group", 0660, false, true, {}, false, "", ""},
      {"its owner", 0600, true, false, {}, false, "", ""},
      {"not in the group",
       0660,
       false,
       false,
       {"bea"},
       false,
       "-rw-rw----, and you are not in dialout",
       not_in},
      {"added, in an older session",
       0660,
       false,
       false,
       {"bea", "ada"},
       false,
       "-rw-rw----, and you were added to dialout but this session started before that",
       later},
      {"its own group, in an older session",
       0660,
       false,
       false,
       {},
       true,
       "-rw-rw----, and you were added to dialout but this session started before that",
       later},
      {"the group may only read",
       0640,
       false,
       true,
       {},
       false,
       "-rw-r-----, and its group dialout, which you are in, may not read and write it",
       udev},
      {"only its owner may",
       0600,
       false,
       false,
       {"ada"},
       false,
       "-rw-------, which neither its group nor other users may read and write",
       udev},
      {"its owner's bits count for its owner",
       0066,
       true,
       true,
       {},
       false,
       "----rw-rw-, and even its owner may not read and write it",
       "chmod u+rw <node>"},
      {"the group's bits count for a member",
       0606,
       false,
       true,
       {},
       false,
       "-rw----rw-, and its group dialout, which you are in, may not read and write it",
       udev},
      {"set-group-id shown",
       02660,
       false,
       false,
       {},
       false,
       "-rw-rwS---, and you are not in dialout",
       not_in},
  };
  for (const Case& c : cases) {
    korvane::testing::TempFolder folder;
    FakeSystem system(folder.path());
    const std::string node = system.Node("ttyUSB0", c.mode).string();
    PosixSurveyRoots roots = system.Roots();
    roots.com1 = "/dev/ttyUSB0";
    roots.user.uid = c.owner ? system.owner() : system.owner() + 1;
    roots.user.login_group = c.login_group ? getgid() : getgid() + 1;
    roots.user.session_groups = {getgid() + 2};
    if (c.member) {
      roots.user.session_groups.push_back(getgid());
    }
    const std::vector<std::string> listed = c.listed;
    roots.group = [listed](gid_t) { return GroupEntry{"dialout", listed}; };

    const std::optional<SurveyedPort> port = FindSurveyedPort(SurveyPortsUnder(roots), "COM1");
    ASSERT_TRUE(port.has_value()) << c.what;
    EXPECT_EQ(port->access.allowed, c.problem_end.empty()) << c.what;
    EXPECT_EQ(port->access.problem, c.problem_end.empty() ? "" : node + " is root:dialout " + c.problem_end)
        << c.what;
    std::string remedy = c.remedy;
    if (const auto at = remedy.find("<node>"); at != std::string::npos) {
      remedy.replace(at, 6, node);
    }
    EXPECT_EQ(port->access.remedy, remedy) << c.what;
  }
}

TEST(PosixPortSurveyTest, FindsAPortByALinkThatLeadsToItsNode) {
  korvane::testing::TempFolder folder;
  FakeSystem system(folder.path());
  LayAWorkshop(system);
  const fs::path own_link = folder.path() / "my-adapter";
  fs::create_symlink(system.by_id() / kFtdiLink, own_link);
  const PortSurvey survey = SurveyPortsUnder(system.Roots());
  struct Case {
    std::string name;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases{
      {own_link.string(), (system.by_id() / kFtdiLink).string()},
      {(system.dev() / "ttyUSB1").string(), (system.by_id() / kCh340Link).string()},
      {(system.by_id() / "usb-Gone_Adapter-if00-port0").string(), std::nullopt},
      {(system.dev() / "ttyS1").string(), std::nullopt},
      {(system.dev() / "tty0").string(), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SurveyedPort> port = FindSurveyedPort(survey, c.name);
    EXPECT_EQ(port ? std::optional<std::string>(port->name) : std::nullopt, c.found) << c.name;
  }
}

TEST(ModeTextTest, AsListingsShowIt) {
  struct Case {
    mode_t mode;
    const char* text;
  };
  const std::vector<Case> cases{
      {S_IFCHR | 0660, "crw-rw----"},  {S_IFREG | 0644, "-rw-r--r--"},  {S_IFDIR | 0755, "drwxr-xr-x"},
      {S_IFCHR | 04755, "crwsr-xr-x"}, {S_IFREG | 02640, "-rw-r-S---"}, {S_IFDIR | 01777, "drwxrwxrwt"},
      {S_IFLNK | 0777, "lrwxrwxrwx"},  {S_IFBLK | 0660, "brw-rw----"},  {S_IFIFO | 0600, "prw-------"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModeText(c.mode), c.text) << std::oct << c.mode;
  }
}

}  // namespace
}  // namespace korvane::platform
