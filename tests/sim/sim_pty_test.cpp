// korvane-sim as a separate process, driven through a real pseudo-terminal the way the tool drives its
// serial port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/sim/case_name.h"
#include "tests/sim/raw_port.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace korvane::sim::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using korvane::testing::DescribeWaitStatus;
using korvane::testing::ExitedWith;
using korvane::testing::SimProcess;
using korvane::testing::TempFolder;

constexpr auto kStartTimeout = 10s;  // generous: sanitizer builds start slowly on a busy machine

// The last byte is the XOR of the first three: 0xE1 ^ 0xFF ^ 0x67 = 0x79, and 0xE1 ^ 0xFF ^ 0x00 =
// 0x1E.
const Bytes kPageUpFrame{0xE1, 0xFF, 0x67, 0x79};
const Bytes kStartFrame{0xE1, 0xFF, 0x00, 0x1E};

struct TraceLine {
  std::int64_t at_us;
  std::string text;
};

// A file that cannot be opened reads as an empty string, so failure messages can use this without
// checking first.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses a whole trace file, failing the test on any line that is not "<ms>.<3 digits> <text>".
std::vector<TraceLine> ReadTrace(const std::string& path) {
  static const std::regex kLine(R"(^(\d+)\.(\d{3}) (.+)$)");
  std::ifstream in(path);
  std::vector<TraceLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) {
      // The bad line is reported and skipped, so the rest of the file is still parsed and later
      // checks show how far the trace was right.
      ADD_FAILURE() << "malformed trace line: '" << line << "'";
      continue;
    }
    // The trace counts milliseconds with three decimals, so "12.034" becomes 12 * 1000 + 34 =
    // 12034 microseconds. This sum relies on the pattern's exactly three digits.
    lines.push_back({std::stoll(match[1]) * 1000 + std::stoll(match[2]), match[3]});
  }
  return lines;
}

// Drops the times, so that the order and content of a trace can be compared exactly while the
// times vary from run to run.
std::vector<std::string> Texts(const std::vector<TraceLine>& lines) {
  std::vector<std::string> texts;
  for (const TraceLine& line : lines) {
    texts.push_back(line.text);
  }
  return texts;
}

// Searching backwards from position 0 can match only at the start of the text, which makes this a
// prefix test.
std::vector<std::int64_t> OutTimes(const std::vector<TraceLine>& lines) {
  std::vector<std::int64_t> times;
  for (const TraceLine& line : lines) {
    if (line.text.rfind("out ", 0) == 0) {
      times.push_back(line.at_us);
    }
  }
  return times;
}

// Holds one simulator process at a time together with its temporary folder. A test calls Start to
// serve on a terminal or RunToExit for runs that should end by themselves, and may do so
// repeatedly.
class SimPtyTest : public ::testing::Test {
 protected:
  // Starts the simulator and returns the terminal named on its first line.
  std::string Start(const std::vector<std::string>& args) {
    // Emplacing destroys the process object of an earlier run before the new one is built, so a
    // test can start the simulator again without clearing the member.
    sim_.emplace(args, StderrPath());
    const std::optional<std::string> line = sim_->ReadLine(kStartTimeout);
    if (!line) {
      // ADD_FAILURE does not end the calling test. The empty result is the signal to stop, which
      // is why callers assert that the path is not empty before they open a port.
      ADD_FAILURE() << "no start line; stderr: " << ReadText(StderrPath());
      return {};
    }
    static const std::regex kServing("^korvane-sim: serving on (/.+)$");
    std::smatch match;
    if (!std::regex_match(*line, match, kServing)) {
      ADD_FAILURE() << "unexpected start line: '" << *line << "'";
      return {};
    }
    const std::string path = match[1];
    struct stat info {};
    // These checks are not fatal, so the path is returned even if they fail.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << path << " is not a terminal device";
    return path;
  }

  // Runs the simulator to its end, for arguments that should make it quit at once.
  std::optional<int> RunToExit(const std::vector<std::string>& args) {
    sim_.emplace(args, StderrPath());
    // An empty result means the process was still running at the time-out; it is not an exit
    // status.
    return sim_->WaitForExit(kStartTimeout);
  }

  // Tests that read the trace or the stored image call this first, so that the process has ended
  // and its output is complete.
  void StopCleanly() {
    const std::optional<int> status = sim_->Stop(SIGTERM);
    EXPECT_TRUE(ExitedWith(status, 0)) << DescribeWaitStatus(status) << "; stderr: " << Stderr();
  }

  std::string StderrPath() const { return dir_.File("stderr.txt"); }
  std::string Stderr() const { return ReadText(StderrPath()); }

  TempFolder dir_;
  std::optional<SimProcess> sim_;  // declared after dir_, so it is stopped before the directory goes
};

TEST_F(SimPtyTest, AnswersQueriesAndFramesAndTracesThem) {
  const std::string trace = dir_.File("trace.txt");
  const std::string path = Start({"--page", "3", "--addr", "0x1A", "--fill", "0x80", "--trace", trace});
  ASSERT_FALSE(path.empty());
  {
    RawPort port(path);
    // A 0x69 brings the page and the 0x65 after it the address; 0x6A and 0x65 do the same for
    // status and data. Waiting for each reply before the next byte gives the trace its strict in
    // and out order.
    EXPECT_EQ(port.Exchange({0x69}, 1), Bytes{0x03});
    EXPECT_EQ(port.Exchange({0x65}, 1), Bytes{0x1A});
    EXPECT_EQ(port.Exchange({0x6A}, 1), Bytes{0xF0});
    EXPECT_EQ(port.Exchange({0x65}, 1), Bytes{0x80});
    EXPECT_EQ(port.Exchange(kPageUpFrame, 1), Bytes{0x01});
    // The page-up frame moved the page from 3 to 4, while the address must stay at 0x1A.
    EXPECT_EQ(port.Exchange({0x69}, 1), Bytes{0x04});
    EXPECT_EQ(port.Exchange({0x65}, 1), Bytes{0x1A});
    EXPECT_EQ(port.Exchange({0xE1, 0xFF, 0x67, 0x78}, 1), Bytes{0x00}) << "wrong check byte";
    // No reply is expected, so this waits out the full 200 ms window. The trace then ends with "in
    // 65" and no "out" line after it.
    EXPECT_EQ(port.Exchange({0x65}, 1), Bytes{}) << "next without a query";
  }
  StopCleanly();

  const std::vector<TraceLine> lines = ReadTrace(trace);
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"in 69",
                                                    "out 03",
                                                    "in 65",
                                                    "out 1A",
                                                    "in 6A",
                                                    "out F0",
                                                    "in 65",
                                                    "out 80",
                                                    "in E1",
                                                    "in FF",
                                                    "in 67",
                                                    "in 79",
                                                    "frame FF67 page-up ack 01",
                                                    "out 01",
                                                    "in 69",
                                                    "out 04",
                                                    "in 65",
                                                    "out 1A",
                                                    "in E1",
                                                    "in FF",
                                                    "in 67",
                                                    "in 78",
                                                    "frame FF67 bad-check ack 00",
                                                    "out 00",
                                                    "in 65"}))
      << ReadText(trace);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Equal stamps are allowed, because two events can fall into the same microsecond.
    EXPECT_GE(lines[i].at_us, lines[i - 1].at_us) << "line " << i;
  }
}

TEST_F(SimPtyTest, PortCanBeClosedAndOpenedAgain) {
  const std::string path = Start({"--page", "0xA"});
  ASSERT_FALSE(path.empty());
  // Each round opens and closes the terminal. The simulator must outlast the moments when no one
  // holds the slave side and answer the next opener from the same state.
  for (int round = 0; round < 3; ++round) {
    RawPort port(path);
    EXPECT_EQ(port.Exchange({0x69, 0x65}, 2), (Bytes{0x0A, 0x00})) << "round " << round;
  }
  StopCleanly();
}

// An emulator's serial port whose host side is a pseudo-terminal: the emulator holds the master side (here
// the test), the simulator serves on the slave side, and a hang-up of the master ends the simulator.
TEST_F(SimPtyTest, ServesOnAPseudoTerminalAnotherProgramMade) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The slave side can be opened only after the master has granted and unlocked it, so both calls
  // come before the simulator starts.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char name[256];
  ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
  termios raw{};
  // Without raw mode the line discipline may echo bytes back or translate them, and the test would
  // read its own queries as replies. It is set before the simulator starts.
  ASSERT_EQ(::tcgetattr(master, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &raw), 0);

  // The start line must name the terminal that was passed in, which shows that the simulator did
  // not create one of its own.
  EXPECT_EQ(Start({"--attach", name, "--page", "5", "--addr", "0x21"}), name);
  for (const auto& [query, reply] :
       std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0x69, 0x05}, {0x65, 0x21}}) {
    ASSERT_EQ(::write(master, &query, 1), 1);
    pollfd ready{master, POLLIN, 0};
    // Five seconds limit the wait, so a missing reply fails here instead of blocking in read for
    // good.
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "no reply to " << int{query};
    std::uint8_t got = 0;
    ASSERT_EQ(::read(master, &got, 1), 1);
    EXPECT_EQ(got, reply);
  }

  ::close(master);
  const std::optional<int> status = sim_->WaitForExit(kStartTimeout);
  // A hang-up ends with code 1, distinct from 0 after a stop signal and 2 for refused arguments.
  EXPECT_TRUE(ExitedWith(status, 1)) << DescribeWaitStatus(status);
  EXPECT_NE(Stderr().find("hung up"), std::string::npos) << Stderr();
}

// Refused before anything is opened: a serial device is never touched by mistake.
TEST_F(SimPtyTest, AttachRefusesWhatIsNotAPseudoTerminalSlave) {
  std::ofstream(dir_.File("file")) << "x";
  // The list covers a character device that is no terminal, the device that hands out masters, a
  // plain file, a missing path and a folder. Each must be refused with the path in the message.
  for (const std::string& path : {std::string("/dev/null"), std::string("/dev/ptmx"), dir_.File("file"),
                                  dir_.File("missing"), dir_.path().string()}) {
    const std::optional<int> status = RunToExit({"--attach", path});
    EXPECT_TRUE(ExitedWith(status, 2)) << path << ": " << DescribeWaitStatus(status);
    EXPECT_NE(Stderr().find("korvane-sim: cannot attach: " + path), std::string::npos) << Stderr();
    // An empty stdout shows that no start line was printed before the refusal.
    EXPECT_EQ(sim_->ReadRest(1s), "") << path;
  }
}

// Only an ordinary user can see exclusive access at work: root may open a terminal regardless.
TEST_F(SimPtyTest, ExclusiveAccessLastsWhileTheToolHoldsThePort) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root ignores exclusive access; run this test as an ordinary user";
  }
  const std::string path = Start({});
  ASSERT_FALSE(path.empty());
  {
    { RawPort trial_open(path); }
    RawPort tool(path);  // reopened at once, as after the tool's trial open
    // The trial open was closed a moment ago. The pause gives the simulator time to notice that
    // close and, if it handled it wrongly, to clear the flag that the second open has set.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(OpenError(path), EBUSY) << "the simulator took exclusive access away from the tool";
    // The destructor will now close without clearing exclusive access, leaving the terminal locked
    // for ordinary users.
    tool.LeaveExclusiveOnClose();
  }

  // A killed tool leaves the flag set; the simulator clears it as a real port would on its last close.
  const auto deadline = Clock::now() + 3s;
  int error = OpenError(path);
  // The simulator clears the flag in its own time, so the open is retried every 20 ms until it
  // succeeds or three seconds have passed. The last error is kept for the message.
  while (error != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    error = OpenError(path);
  }
  EXPECT_EQ(error, 0) << std::strerror(error);
  StopCleanly();
}

struct StopCase {
  std::string name;
  int signal_number;
};

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base.
class StopSignalTest : public SimPtyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignalTest, ExitsCleanlyAndRemovesItsLink) {
  const std::string link = dir_.File("camcorder-port");
  const std::string path = Start({"--link", link});
  ASSERT_FALSE(path.empty());
  // The link is announced on the second line; Start has already consumed the first.
  EXPECT_EQ(sim_->ReadLine(kStartTimeout), "korvane-sim: linked " + link);
  // Compares the text stored in the link, not the file it leads to, so it must hold the very path
  // that was announced.
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
  {
    RawPort port(link);
    EXPECT_EQ(port.Exchange({0x6A}, 1), Bytes{0xF0});
  }

  const std::optional<int> status = sim_->Stop(GetParam().signal_number);
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeWaitStatus(status) << "; stderr: " << Stderr();
  // symlink_status looks at the link itself. Once the terminal is gone, a leftover link would
  // dangle, and a check that follows links would miss it.
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Int", SIGINT}),
                         testing::CaseName());

TEST_F(SimPtyTest, LinkReplacesAStaleSymlink) {
  const std::string link = dir_.File("port");
  // The target does not exist, so the link dangles like one left by a run that was killed. It must
  // be replaced, unlike the files and folders in the refusal test below.
  std::filesystem::create_symlink("/nonexistent/pts/99", link);
  const std::string path = Start({"--link", link});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
  StopCleanly();
}

struct NotALinkCase {
  std::string name;
  bool directory;
};

class LinkRefusalTest : public SimPtyTest, public ::testing::WithParamInterface<NotALinkCase> {};

TEST_P(LinkRefusalTest, LeavesOtherFilesAlone) {
  const std::string target = dir_.File("taken");
  if (GetParam().directory) {
    std::filesystem::create_directory(target);
  } else {
    std::ofstream(target) << "keep me";
  }
  const std::optional<int> status = RunToExit({"--link", target});
  EXPECT_TRUE(ExitedWith(status, 2)) << DescribeWaitStatus(status);
  EXPECT_NE(Stderr().find("refusing to replace '" + target + "'"), std::string::npos) << Stderr();
  EXPECT_EQ(sim_->ReadRest(1s), "") << "nothing is served";
  // The target must keep its kind as well as its content: a folder stays a folder, and a file is
  // not turned into a link.
  EXPECT_EQ(std::filesystem::is_directory(target), GetParam().directory);
  if (!GetParam().directory) {
    EXPECT_EQ(ReadText(target), "keep me");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkRefusalTest,
                         ::testing::Values(NotALinkCase{"RegularFile", false},
                                           NotALinkCase{"Directory", true}),
                         testing::CaseName());

// One command line that must be refused at start, with the part of the message that names the
// cause.
struct BadOptionCase {
  std::string name;
  // "@DIR@" stands for the test's own directory.
  std::vector<std::string> args;
  std::string message_part;
};

class BadOptionTest : public SimPtyTest, public ::testing::WithParamInterface<BadOptionCase> {};

TEST_P(BadOptionTest, ExitsWithCode2AndSaysWhy) {
  // One byte short of the 4096 an image needs. The file is written for every row, though only the
  // rows that name it use it; one of them treats it as a folder.
  std::ofstream(dir_.File("short.bin")) << std::string(4095, '\0');
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    // Replaces the first placeholder in an argument; 5 is the length of "@DIR@". The table is
    // built before the temporary folder exists, so the real path can be filled in only here.
    if (const auto at = arg.find("@DIR@"); at != std::string::npos) {
      arg.replace(at, 5, dir_.path().string());
    }
  }
  const std::optional<int> status = RunToExit(args);
  EXPECT_TRUE(ExitedWith(status, 2)) << DescribeWaitStatus(status);
  const std::string message = Stderr();
  // The message must begin with the program's name, so no other output may come before it.
  EXPECT_EQ(message.rfind("korvane-sim: ", 0), 0u) << message;
  EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
  EXPECT_EQ(sim_->ReadRest(1s), "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionTest,
    ::testing::Values(
        BadOptionCase{"PageOutOfRange", {"--page", "16"}, "--page"},
        BadOptionCase{"ByteOutOfRange", {"--status", "0x100"}, "--status"},
        BadOptionCase{"ProbabilityOutOfRange", {"--refuse-ack", "1.01"}, "--refuse-ack"},
        BadOptionCase{"StoreProbabilityOutOfRange", {"--refuse-store", "2"}, "--refuse-store"},
        BadOptionCase{"UnknownOption", {"--baud", "9600"}, "unknown option --baud"},
        BadOptionCase{"MissingValue", {"--seed"}, "--seed needs a value"},
        BadOptionCase{"ImageOfWrongSize", {"--image", "@DIR@/short.bin"}, "4095 bytes"},
        BadOptionCase{"ImageInMissingFolder", {"--image", "@DIR@/none/x.img"}, "does not exist"},
        BadOptionCase{"ImageBelowAFile", {"--image", "@DIR@/short.bin/x.img"}, "is not a folder"},
        BadOptionCase{"TraceInMissingDirectory", {"--trace", "@DIR@/none/trace.txt"}, "trace"},
        BadOptionCase{"SilentAndEcho", {"--echo", "--silent"}, "option --silent cannot be used with --echo"},
        BadOptionCase{"WrongSpeedIsTheLinesOwn", {"--wrong-speed=9600"}, "--wrong-speed expects"}),
    testing::CaseName());

// The folder is tested at start, not at the first store, when the acknowledgement would hide the
// failure from the tool.
TEST_F(SimPtyTest, ImageInAFolderClosedToTheUserIsRefusedAtStart) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write into any folder; run this test as an ordinary user";
  }
  const std::string closed = dir_.File("closed");
  std::filesystem::create_directory(closed);
  ::chmod(closed.c_str(), 0555);
  const std::optional<int> status = RunToExit({"--image", closed + "/x.img"});
  ::chmod(closed.c_str(), 0755);
  EXPECT_TRUE(ExitedWith(status, 2)) << DescribeWaitStatus(status);
  EXPECT_NE(Stderr().find("cannot be written: Permission denied"), std::string::npos) << Stderr();
  EXPECT_EQ(sim_->ReadRest(1s), "");
}

class HelpTest : public SimPtyTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HelpTest, PrintsUsageAndExits0) {
  const std::optional<int> status = RunToExit({GetParam()});
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeWaitStatus(status);
  // The usage text goes to stdout, because it was asked for; refused options write to stderr
  // instead.
  EXPECT_EQ(sim_->ReadRest(1s).rfind("Usage: korvane-sim", 0), 0u);
}

// googletest accepts only letters, digits and underscores in the name of a parameterized test, so
// the spellings themselves cannot serve as names.
INSTANTIATE_TEST_SUITE_P(Spellings, HelpTest, ::testing::Values("--help", "-h"),
                         [](const auto& row) { return row.param == "-h" ? "Short" : "Long"; });

TEST_F(SimPtyTest, VersionIsTheProjectsAndExits0) {
  const std::optional<int> status = RunToExit({"--version"});
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeWaitStatus(status);
  // The macro must expand to a string literal, as it is joined with its neighbours at compile
  // time. Comparing the whole of stdout also rules out further lines.
  EXPECT_EQ(sim_->ReadRest(1s), "korvane-sim " KORVANE_VERSION "\n");
}

TEST_F(SimPtyTest, EndOfStdinStopsOnlyWhenAskedTo) {
  ASSERT_FALSE(Start({}).empty());
  sim_->CloseStdin();
  // An empty result is the wanted outcome here: the process is still running 300 ms after its
  // stdin was closed.
  EXPECT_FALSE(sim_->WaitForExit(300ms).has_value()) << "stopped although not asked to";
  StopCleanly();

  // The same close must now end the process without a signal, with code 0.
  ASSERT_FALSE(Start({"--exit-on-stdin-eof"}).empty());
  sim_->CloseStdin();
  const std::optional<int> status = sim_->WaitForExit(5s);
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeWaitStatus(status);
}

// Bytes that come while replies are waiting for their delay are read at once, not after the delay.
TEST_F(SimPtyTest, WaitingReplyDoesNotHoldUpInput) {
  const std::string trace = dir_.File("trace.txt");
  const std::string path = Start({"--reply-delay", "150", "--page", "5", "--trace", trace});
  ASSERT_FALSE(path.empty());
  RawPort port(path);

  // The clock is read before the first byte is sent, so the measured time to the page reply cannot
  // come out shorter than the delay itself.
  const auto start = Clock::now();
  port.Send({0x69});
  std::this_thread::sleep_for(40ms);
  // Sent 40 ms into the delay of the page reply. Its four bytes take about 30 ms more, so the
  // frame is complete near 70 ms and its answer is due near 220 ms, under the 280 ms limit checked
  // below.
  port.Send(kPageUpFrame);
  const auto frame_sent = Clock::now();
  const Bytes page = port.Receive(1, 1s);
  const auto page_at = Clock::now();
  const Bytes ack = port.Receive(1, 1s);
  const auto ack_at = Clock::now();
  StopCleanly();

  EXPECT_EQ(page, Bytes{0x05});
  EXPECT_EQ(ack, Bytes{0x01});
  EXPECT_GE(page_at - start, 150ms);
  EXPECT_GE(ack_at - frame_sent, 150ms);
  // Read only after the page reply went out, the frame would be answered 300 ms after the start.
  EXPECT_LT(ack_at - start, 280ms);
  // All input lines come before the first output line, which shows that the frame was read and
  // handled while the page reply was still waiting.
  EXPECT_EQ(Texts(ReadTrace(trace)),
            (std::vector<std::string>{"in 69", "in E1", "in FF", "in 67", "in 79",
                                      "frame FF67 page-up ack 01", "out 05", "out 01"}));
}

TEST_F(SimPtyTest, LateReplyMissesTheToolsWindowButStillArrives) {
  const std::string path = Start({"--late", "1", "--late-delay", "300"});
  ASSERT_FALSE(path.empty());
  RawPort port(path);
  // The reply is due after 300 ms, so the 200 ms window closes empty. The byte then reaches the
  // same open port in the next call, where the tool could take it for the answer to a later query.
  EXPECT_EQ(port.Exchange({0x69}, 1), Bytes{}) << "nothing within 200 ms";
  EXPECT_EQ(port.Receive(1, 1s), Bytes{0x00}) << "but the page comes after all";
  StopCleanly();
}

struct PaceCase {
  std::string name;
  bool pace;
};

class PaceTest : public SimPtyTest, public ::testing::WithParamInterface<PaceCase> {};

// Every reply comes with a garbage byte, so each reply is two bytes due at the same moment; only pacing
// spreads them over the line time of 9600 baud.
TEST_P(PaceTest, SpacesOutgoingBytesOnlyWhenPaced) {
  const std::string trace = dir_.File("trace.txt");
  // The fixed seed makes the random bytes the same on every run. Their values are not checked,
  // only that one comes before each real reply.
  std::vector<std::string> args{"--garbage", "1", "--seed", "7", "--page", "9", "--trace", trace};
  if (GetParam().pace) {
    args.push_back("--pace");
  }
  const std::string path = Start(args);
  ASSERT_FALSE(path.empty());
  {
    RawPort port(path);
    for (int i = 0; i < 5; ++i) {
      const Bytes reply = port.Exchange({0x69}, 2);
      ASSERT_EQ(reply.size(), 2u);
      EXPECT_EQ(reply[1], 0x09) << "the real reply comes after the garbage";
    }
  }
  StopCleanly();

  const std::vector<std::int64_t> out = OutTimes(ReadTrace(trace));
  // Five exchanges with two bytes each; the loop below relies on this even count to pair the
  // times.
  ASSERT_EQ(out.size(), 10u);
  std::int64_t shortest_pair_gap_us = 1'000'000;
  // Steps over pairs: 0 and 1, 2 and 3, up to 8 and 9. The time between two exchanges depends on
  // the test, not on pacing, and is left out.
  for (std::size_t i = 1; i < out.size(); i += 2) {
    shortest_pair_gap_us = std::min(shortest_pair_gap_us, out[i] - out[i - 1]);
  }
  if (GetParam().pace) {
    // 1.0417 ms, less the microsecond lost by the trace's rounding.
    EXPECT_GE(shortest_pair_gap_us, 1041);
  } else {
    // One close pair is enough to show that no pacing is at work, so a pause of the machine within
    // some of the pairs does not fail the test. The paced check uses the same minimum to demand
    // that no pair is too close.
    EXPECT_LT(shortest_pair_gap_us, 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PaceTest,
                         ::testing::Values(PaceCase{"Paced", true}, PaceCase{"Unpaced", false}),
                         testing::CaseName());

// A fault forced with probability 1, what the tool then sees after a page-up frame, and the exact
// line the trace must hold.
struct FrameFaultCase {
  std::string name;
  std::vector<std::string> args;
  Bytes answer;
  std::string trace_line;
};

class FrameFaultTest : public SimPtyTest, public ::testing::WithParamInterface<FrameFaultCase> {};

TEST_P(FrameFaultTest, ShowsOnTheLineAndInTheTrace) {
  const std::string trace = dir_.File("trace.txt");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--trace", trace});
  const std::string path = Start(args);
  ASSERT_FALSE(path.empty());
  {
    RawPort port(path);
    // For the dropped answer this waits the whole reply window, as one byte is asked for and none
    // may come.
    EXPECT_EQ(port.Exchange(kPageUpFrame, 1), GetParam().answer);
  }
  StopCleanly();
  const std::vector<std::string> texts = Texts(ReadTrace(trace));
  // The whole text of a line has to match, so a missing or an extra "ignored" at its end is
  // caught.
  EXPECT_NE(std::find(texts.begin(), texts.end(), GetParam().trace_line), texts.end()) << ReadText(trace);
}

// An ignored command is acknowledged with 0x01 just like one that was carried out, so the line
// alone cannot show this fault; the trace can.
INSTANTIATE_TEST_SUITE_P(
    Faults, FrameFaultTest,
    ::testing::Values(FrameFaultCase{"Drop", {"--drop", "1"}, {}, "frame FF67 page-up ack none"},
                      FrameFaultCase{"RefuseAck", {"--refuse-ack", "1"}, {0x00}, "frame FF67 page-up ack 00"},
                      FrameFaultCase{
                          "Ignore", {"--ignore", "1"}, {0x01}, "frame FF67 page-up ack 01 ignored"}),
    testing::CaseName());

struct StatusCase {
  std::string name;
  std::vector<std::string> args;
  Bytes answer;
};

class StatusTest : public SimPtyTest, public ::testing::WithParamInterface<StatusCase> {};

// The first reply byte is the status and the second the memory byte. The fill 0x42 differs from
// every status used, so swapped bytes would show.
TEST_P(StatusTest, DataQueryCarriesTheStatus) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--fill", "0x42"});
  const std::string path = Start(args);
  ASSERT_FALSE(path.empty());
  {
    RawPort port(path);
    EXPECT_EQ(port.Exchange({0x6A, 0x65}, 2), GetParam().answer);
  }
  StopCleanly();
}

// In the last row the refusal replaces the configured 0xF1 with 0x00, yet the data byte still
// follows.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTest,
    ::testing::Values(StatusCase{"Default", {}, {0xF0, 0x42}},
                      StatusCase{"Configured", {"--status", "0xF1"}, {0xF1, 0x42}},
                      StatusCase{"Refused", {"--status", "0xF1", "--refuse-status", "1"}, {0x00, 0x42}}),
    testing::CaseName());

TEST_F(SimPtyTest, StoredImageIsThereForTheNextRun) {
  const std::string image = dir_.File("camcorder.bin");
  const std::string path = Start({"--image", image, "--fill", "0x5A", "--page", "0xE", "--addr", "0xC3"});
  ASSERT_FALSE(path.empty());
  {
    RawPort port(path);
    // The first frame raises the byte at the cursor from 0x5A to 0x5B, and the second stores the
    // memory. Without the second the change would end with the process.
    EXPECT_EQ(port.Exchange({0xE1, 0xFF, 0x34, 0x2A}, 1), Bytes{0x01});
    EXPECT_EQ(port.Exchange({0xE1, 0xFF, 0x32, 0x2C}, 1), Bytes{0x01});
  }
  StopCleanly();
  ASSERT_EQ(std::filesystem::file_size(image), 4096u);

  // No fill is given this time, so 0x5B can come only from the image. Page and address are passed
  // again to put the query on the changed byte.
  const std::string again = Start({"--image", image, "--page", "0xE", "--addr", "0xC3"});
  ASSERT_FALSE(again.empty());
  {
    RawPort port(again);
    EXPECT_EQ(port.Exchange({0x6A, 0x65}, 2), (Bytes{0xF0, 0x5B}));
  }
  StopCleanly();
}

// Expected bytes for one port check under a line fault. The length of each entry is also the
// number of bytes the test waits for.
struct LineFaultCase {
  std::string name;
  std::vector<std::string> args;
  // What comes back, on a simulator in its default state (page 0, address 0, memory 0x00, status 0xF0), for
  // the start frame, a page/address query and a data query, byte by byte.
  Bytes start;
  Bytes page;
  Bytes address;
  Bytes status;
  Bytes data;
  // The start frame's line in the trace; empty when there must be none, as no adapter took the frame in.
  std::string frame_line;
};

class LineFaultTest : public SimPtyTest, public ::testing::WithParamInterface<LineFaultCase> {};

// The exchanges a port check makes, one after another as the tool sends them.
TEST_P(LineFaultTest, AnswersAPortCheckSoItCanTellTheCaseApart) {
  const LineFaultCase& row = GetParam();
  const std::string trace = dir_.File("trace.txt");
  std::vector<std::string> args = row.args;
  args.insert(args.end(), {"--trace", trace});
  const std::string path = Start(args);
  ASSERT_FALSE(path.empty());
  {
    RawPort port(path);
    // An empty entry asks for zero bytes, so Exchange returns at once instead of waiting for
    // silence. A byte that should not have come would then turn up in a later exchange or in the
    // final Receive.
    EXPECT_EQ(port.Exchange(kStartFrame, row.start.size()), row.start);
    EXPECT_EQ(port.Exchange({0x69}, row.page.size()), row.page);
    EXPECT_EQ(port.Exchange({0x65}, row.address.size()), row.address);
    EXPECT_EQ(port.Exchange({0x6A}, row.status.size()), row.status);
    EXPECT_EQ(port.Exchange({0x65}, row.data.size()), row.data);
    EXPECT_EQ(port.Receive(1, 200ms), Bytes{}) << "nothing more";
  }
  StopCleanly();
  std::vector<std::string> frames;
  // Only frame lines are kept, because the bytes on the line were already compared above.
  for (const std::string& text : Texts(ReadTrace(trace))) {
    if (text.rfind("frame ", 0) == 0) {
      frames.push_back(text);
    }
  }
  // An empty entry demands that no frame was recorded at all; otherwise there must be exactly one.
  // This separates a line with no adapter from an adapter whose answers are lost.
  EXPECT_EQ(frames, row.frame_line.empty() ? std::vector<std::string>{} : std::vector{row.frame_line})
      << ReadText(trace);
}

// At the wrong speed the trace still says "ack 01" although the tool reads 0xFC: it records what
// the adapter answered, not how it arrives. With page-address answers alone the frame is still
// taken in, so its line appears with "ack none", while the silent and echo rows have no frame
// line.
INSTANTIATE_TEST_SUITE_P(
    Modes, LineFaultTest,
    ::testing::Values(
        LineFaultCase{"Normal", {}, {0x01}, {0x00}, {0x00}, {0xF0}, {0x00}, "frame FF00 start ack 01"},
        LineFaultCase{"Silent", {"--silent"}, {}, {}, {}, {}, {}, ""},
        LineFaultCase{"Echo", {"--echo"}, kStartFrame, {0x69}, {0x65}, {0x6A}, {0x65}, ""},
        // 0x01 reads as 0xFC, 0x00 as 0xF8 and 0xF0 as 0xFE (see tests/sim/wrong_speed_test.cpp).
        LineFaultCase{"WrongSpeed",
                      {"--wrong-speed"},
                      {0xFC},
                      {0xF8},
                      {0xF8},
                      {0xFE},
                      {0xF8},
                      "frame FF00 start ack 01"},
        // Two bytes for most: 0x01 reads as 0x06 0x80, 0x00 as 0x00 0x80; 0xF0 reads as 0x00 alone.
        LineFaultCase{"WrongSpeedSlow",
                      {"--wrong-speed", "4800"},
                      {0x06, 0x80},
                      {0x00, 0x80},
                      {0x00, 0x80},
                      {0x00},
                      {0x00, 0x80},
                      "frame FF00 start ack 01"},
        LineFaultCase{"PageAddressOnly",
                      {"--answer-only", "page-address"},
                      {},
                      {0x00},
                      {0x00},
                      {},
                      {},
                      "frame FF00 start ack none"},
        LineFaultCase{"CommandAndData",
                      {"--answer-only", "command,data"},
                      {0x01},
                      {},
                      {},
                      {0xF0},
                      {0x00},
                      "frame FF00 start ack 01"},
        // The start frame is the 1st exchange, the page/address query the 2nd, the data query the 3rd.
        LineFaultCase{
            "OneInTwo", {"--answer-every", "2"}, {0x01}, {}, {}, {0xF0}, {0x00}, "frame FF00 start ack 01"}),
    testing::CaseName());

}  // namespace
}  // namespace korvane::sim::testing
