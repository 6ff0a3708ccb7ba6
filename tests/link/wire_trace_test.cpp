// The trace of the traffic: a wrapper around the serial system that writes every byte, every exchange with
// its outcome, and every open and close, while the protocol runs unchanged on the fake port.
#include "link/wire_trace.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "tests/support/fake_serial_system.h"

namespace korvane {
namespace {

using testing::FakeSerialSystem;
using Lines = std::vector<std::string>;

// Runs the link protocol on a fake serial port through a tracing wrapper and compares the text the
// wrapper writes with the lines expected. The fixture puts the wrapper between the link and the
// port, scripts the port's replies, and reads back the temporary file that the trace goes to. A
// typical test opens the link, takes the opening lines out of the way, sets the replies, runs a
// query or command, ends the exchange by closing the link or removing the trace, and then reads
// the new lines. The last tests start the trace from an environment variable instead and look at
// real files and standard error.
class WireTraceTest : public ::testing::Test {
 protected:
  WireTraceTest() : file(std::tmpfile()) {
    AppState = TAppState{};
    // The clock handed to the trace returns the fixed text T, so every line starts with "T " and
    // can be compared whole.
    trace = std::make_unique<WireTrace>(port, file, [] { return std::string("T"); });
    platform::InstallSerialSystem(trace.get());
    // Each byte the link sends uses up one list of replies, and its bytes arrive two ticks later.
    // An empty list is silence for that one byte; once the lists run out, every further byte goes
    // unanswered.
    port.peer = [this](std::uint8_t, FakeSerialSystem& fake) {
      if (next_reply_ < replies_.size()) {
        for (const std::uint8_t byte : replies_[next_reply_++])
          fake.Deliver(byte, fake.now + 2);
      }
    };
  }
  // The file is closed last because the trace was given its pointer and may still write the line
  // of an unfinished exchange as it goes. After EndTrace the pointer is already empty and the
  // reset does nothing.
  ~WireTraceTest() override {
    trace.reset();
    platform::InstallSerialSystem(&port);
    std::fclose(file);
  }

  // The bytes each byte sent is answered with, in order.
  void Answer(std::vector<std::vector<std::uint8_t>> replies) {
    replies_ = std::move(replies);
    // Counting starts again at the first list, so the first byte sent after this call gets the
    // first reply whatever was sent before.
    next_reply_ = 0;
  }

  // A failed ASSERT_TRUE returns from this helper only; the test that called it carries on.
  void Open() {
    auto component = std::make_unique<platform::TCommPortDriver>();
    ASSERT_TRUE(OpenLink(0, component));
  }

  // Removes the trace, which ends the exchange under way, so that its line can be read.
  void EndTrace() {
    // The fake port is put back before the trace is destroyed, so the serial system in use is
    // never an object that is gone.
    platform::InstallSerialSystem(&port);
    trace.reset();
  }

  // Built with the platform's own functions because the text depends on how the system names the
  // port; expected lines then hold wherever the tests run.
  static std::string Com1() { return platform::DescribePortDevice(*platform::DeviceForPortName("Com1", {})); }

  // The trace's lines since the last call.
  Lines TakeLines() {
    // The trace writes to the same stream that is read here, and C requires a flush or a seek
    // between writing and reading. Reading on to the end of the file also leaves the position
    // there, so the trace's next line is appended and overwrites nothing.
    std::fflush(file);
    std::fseek(file, static_cast<long>(read_to_), SEEK_SET);
    Lines lines;
    // A line of more than 511 characters would come back as two entries, though the offset would
    // still be right.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line = buffer;
      // Counted before the line end is taken off, since the offset is in bytes of the file: "T out
      // 69" and its line end move it from 0 to 9.
      read_to_ += line.size();
      if (!line.empty() && line.back() == '\n')
        line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // Declared before the trace, so it is built first and is still there when the trace that wraps
  // it is destroyed.
  FakeSerialSystem port;
  std::FILE* file;
  std::unique_ptr<WireTrace> trace;

 private:
  // One list for each byte sent, not for each exchange: a query that is fully answered needs two
  // lists, a command four.
  std::vector<std::vector<std::uint8_t>> replies_;
  std::size_t next_reply_ = 0;
  // Offset in the file of the first byte TakeLines has not returned yet.
  std::size_t read_to_ = 0;
};

// Nothing is sent between opening and closing, so no exchange line may appear among the four.
TEST_F(WireTraceTest, OpenAndCloseNameTheDevice) {
  Open();
  CloseLink();
  const Lines lines = TakeLines();
  const std::string device = platform::DescribePortDevice(*platform::DeviceForPortName("Com1", {}));
  // The serial component's pre-open, then the link's own open, then the close of the link.
  EXPECT_EQ(lines, (Lines{"T open " + device + ": opened", "T close " + device + ": closed",
                          "T open " + device + ": opened", "T close " + device + ": closed"}));
}

TEST_F(WireTraceTest, AFailedOpenSaysWhy) {
  // The port is refused under both spellings of its name, so no open can succeed by using the
  // other one. Two lines follow, and the second is looked at.
  port.unavailable_ports = {"Com1", "\\\\.\\COM1"};
  port.unavailable_because = platform::OpenFailure::PermissionDenied;
  auto component = std::make_unique<platform::TCommPortDriver>();
  EXPECT_FALSE(OpenLink(0, component));
  const Lines lines = TakeLines();
  ASSERT_EQ(lines.size(), 2u);
  // A search that may only match at position 0 is a test for how the line starts. What follows the
  // equals sign depends on the system, so only the start and the reason are checked.
  EXPECT_EQ(lines[1].rfind("T open failed: COM1 = ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("permission denied"), std::string::npos) << lines[1];
}

// One exchange and the lines it should leave. The flag chooses between a four-byte command and a
// query of up to two bytes; the lines leave out the opening and the close.
struct ExchangeCase {
  const char* name;
  bool command;
  std::vector<std::vector<std::uint8_t>> replies;
  Lines lines;
};

class WireTraceExchangeTest : public WireTraceTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(WireTraceExchangeTest, EveryByteAndTheOutcomeAreWritten) {
  const ExchangeCase& c = GetParam();
  Open();
  // Throws away the lines of the opening, so that the next call returns only what the exchange and
  // the close wrote.
  TakeLines();
  Answer(c.replies);
  // The result is not checked, because some rows succeed and others fail; the outcome is read from
  // the exchange line.
  bool ok = false;
  if (c.command) {
    SendCommand(CommandCode, CmdPageUp, ok);
  } else {
    (void)QueryWord(QueryPageAddr, ok);
  }
  // Closing ends the exchange, so its summary comes before the close line. That makes the close
  // the last line, the one taken off below.
  CloseLink();
  Lines lines = TakeLines();
  ASSERT_FALSE(lines.empty());
  lines.pop_back();  // the close
  EXPECT_EQ(lines, c.lines);
}

// A query sends 69, waits, and sends 65 only after a single reply byte. With 0E and 55 arriving
// together it stops after 69, and 55 shows up in no "in" line because it was never read. A command
// sends its four bytes without waiting for replies between them, so the first three lists are
// empty and the fourth holds the answer: 01 counts as a reply, 00 as not acknowledged.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WireTraceExchangeTest,
    ::testing::Values(
        ExchangeCase{"query_answered",
                     false,
                     {{0x0E}, {0x10}},
                     {"T out 69", "T in 0E", "T out 65", "T in 10", "T exchange out 69 65 in 0E 10: reply"}},
        ExchangeCase{"query_unanswered", false, {}, {"T out 69", "T exchange out 69 in: no reply"}},
        ExchangeCase{"query_half_answered",
                     false,
                     {{0x0E}},
                     {"T out 69", "T in 0E", "T out 65", "T exchange out 69 65 in 0E: no reply"}},
        ExchangeCase{"query_with_a_stray_byte",
                     false,
                     {{0x0E, 0x55}},
                     {"T out 69", "T in 0E", "T exchange out 69 in 0E: stray byte"}},
        ExchangeCase{"command_acknowledged",
                     true,
                     {{}, {}, {}, {0x01}},
                     {"T out E1", "T out FF", "T out 67", "T out 79", "T in 01",
                      "T exchange out E1 FF 67 79 in 01: reply"}},
        ExchangeCase{"command_refused",
                     true,
                     {{}, {}, {}, {0x00}},
                     {"T out E1", "T out FF", "T out 67", "T out 79", "T in 00",
                      "T exchange out E1 FF 67 79 in 00: not acknowledged"}},
        ExchangeCase{
            "command_unanswered",
            true,
            {},
            {"T out E1", "T out FF", "T out 67", "T out 79", "T exchange out E1 FF 67 79 in: no reply"}}),
    [](const ::testing::TestParamInfo<ExchangeCase>& row) { return std::string(row.param.name); });

struct LowLatencyCase {
  const char* name;
  platform::LowLatency low_latency;
  // The text that follows the device name and colon in the open line.
  const char* opened;
};

class WireTraceLowLatencyTest : public WireTraceTest, public ::testing::WithParamInterface<LowLatencyCase> {};

// Opens the port on the installed system directly, not through the link, so there is one open and
// one close where the link would give two of each.
TEST_P(WireTraceLowLatencyTest, TheOpenLineSaysWhatTheDriverDidWithIt) {
  port.low_latency = GetParam().low_latency;
  const platform::PortOpening opening = platform::Serial().OpenPort("Com1");
  ASSERT_TRUE(opening.Opened());
  platform::Serial().ClosePort(opening.handle);
  EXPECT_EQ(TakeLines(),
            (Lines{"T open " + Com1() + ": " + GetParam().opened, "T close " + Com1() + ": closed"}));
}

// When low latency was not asked for, the line says just "opened"; a refusal is reported but the
// port still counts as opened.
INSTANTIATE_TEST_SUITE_P(
    Modes, WireTraceLowLatencyTest,
    ::testing::Values(LowLatencyCase{"not_asked", platform::LowLatency::NotAsked, "opened"},
                      LowLatencyCase{"on", platform::LowLatency::On, "opened, low latency on"},
                      LowLatencyCase{"refused", platform::LowLatency::Refused,
                                     "opened, low latency refused by the driver"}),
    [](const ::testing::TestParamInfo<LowLatencyCase>& row) { return std::string(row.param.name); });

// Bytes that could not go out: the exchange says so, whatever came back or did not.
struct NotSentCase {
  const char* name;
  bool command;
  std::function<void(FakeSerialSystem&)> arrange;  // after the link is opened, or has failed to open
  Lines lines;                                     // from the exchange's start, the device written as @
};

// The ways to lose the port are static functions so that the table of cases can name them before a
// fixture exists.
class WireTraceNotSentTest : public WireTraceTest, public ::testing::WithParamInterface<NotSentCase> {
 public:
  static void Unplugged(FakeSerialSystem& port) { port.Unplug(); }
  // Replaces the fixture's scripted peer. The first byte still goes out, and the device vanishes
  // in answer to it, so the trace has a byte sent but no reply.
  static void UnpluggedAfterTheFirstByte(FakeSerialSystem& port) {
    port.peer = [](std::uint8_t, FakeSerialSystem& fake) { fake.Unplug(); };
  }
  // The test has already opened the link, so it is closed first; the second opening then fails and
  // leaves the invalid handle, on which each write fails.
  static void NeverOpened(FakeSerialSystem& port) {
    CloseLink();
    port.unavailable_ports = {"Com1", "\\\\.\\COM1"};
    auto component = std::make_unique<platform::TCommPortDriver>();
    ASSERT_FALSE(OpenLink(0, component));
    ASSERT_EQ(AppState.PortHandle, InvalidHandleValue);
  }
};

TEST_P(WireTraceNotSentTest, TheExchangeIsNotSent) {
  const NotSentCase& c = GetParam();
  Open();
  c.arrange(port);
  // Taken after the arranging step, so lines from an unplugging or a failed opening are not
  // counted with the exchange.
  TakeLines();
  // Starts as true, so the false expected below can only have come from the call.
  bool ok = true;
  if (c.command) {
    SendCommand(CommandCode, CmdPageUp, ok);
  } else {
    (void)QueryWord(QueryPageAddr, ok);
  }
  EXPECT_FALSE(ok);
  // With no port open there is no close to end the exchange, so removing the trace is what brings
  // out its line.
  EndTrace();
  Lines expected;
  for (std::string line : c.lines) {
    // Replaces the first @ only; no line in the table has more than one.
    if (const std::size_t at = line.find('@'); at != std::string::npos)
      line.replace(at, 1, Com1());
    expected.push_back("T " + line);
  }
  EXPECT_EQ(TakeLines(), expected);
}

// A command is four bytes. When the device is gone, the first failure closes the port and ends the
// exchange, and the other three failures follow the close line. Without a port nothing closes, so
// all four failures come first and the exchange line is last. A query gives up after its first
// byte, hence one failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireTraceNotSentTest,
    // An unplug closes the port at once, which ends the exchange; what the link still writes after it goes
    // nowhere.
    ::testing::Values(NotSentCase{"query_device_gone",
                                  false,
                                  WireTraceNotSentTest::Unplugged,
                                  {"out failed: 1 of 1 bytes not sent", "gone @: device gone",
                                   "exchange out in: not sent", "close @: closed"}},
                      NotSentCase{"command_device_gone",
                                  true,
                                  WireTraceNotSentTest::Unplugged,
                                  {"out failed: 1 of 1 bytes not sent", "gone @: device gone",
                                   "exchange out in: not sent", "close @: closed",
                                   "out failed: 1 of 1 bytes not sent", "out failed: 1 of 1 bytes not sent",
                                   "out failed: 1 of 1 bytes not sent"}},
                      NotSentCase{"command_cut_off_after_its_first_byte",
                                  true,
                                  WireTraceNotSentTest::UnpluggedAfterTheFirstByte,
                                  {"out E1", "gone @: device gone", "exchange out E1 in: device gone",
                                   "close @: closed", "out failed: 1 of 1 bytes not sent",
                                   "out failed: 1 of 1 bytes not sent", "out failed: 1 of 1 bytes not sent"}},
                      NotSentCase{"query_no_port",
                                  false,
                                  WireTraceNotSentTest::NeverOpened,
                                  {"out failed: 1 of 1 bytes not sent", "exchange out in: not sent"}},
                      NotSentCase{"command_no_port",
                                  true,
                                  WireTraceNotSentTest::NeverOpened,
                                  {"out failed: 1 of 1 bytes not sent", "out failed: 1 of 1 bytes not sent",
                                   "out failed: 1 of 1 bytes not sent", "out failed: 1 of 1 bytes not sent",
                                   "exchange out in: not sent"}}),
    [](const ::testing::TestParamInfo<NotSentCase>& row) { return std::string(row.param.name); });

// Three exchanges run on the dead device, yet one gone line is expected in each round. A trace
// that remembered the loss by handle number alone would write none in the second round, where the
// handle is 7 again.
TEST_F(WireTraceTest, AGoneDeviceIsWrittenOncePerPort) {
  const std::string gone = "T gone " + Com1() + ": device gone";
  for (int plugged_in = 0; plugged_in < 2; ++plugged_in) {
    port.next_handle = 7;  // the port opened again gets the same handle, as a POSIX descriptor may
    Open();
    TakeLines();
    port.Unplug();
    bool ok = true;
    (void)QueryWord(QueryPageAddr, ok);
    (void)QueryWord(QueryData, ok);
    SendCommand(CommandCode, CmdPageUp, ok);
    CloseLink();
    const Lines lines = TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), gone), 1) << "plugged in " << plugged_in;
  }
}

// The link drops what waits before every exchange; the trace writes those bytes first.
struct DroppedCase {
  const char* name;
  std::vector<std::vector<std::uint8_t>> replies;
  std::vector<std::uint8_t> late;  // bytes that come after the first exchange
  Lines lines;
};

class WireTraceDroppedTest : public WireTraceTest, public ::testing::WithParamInterface<DroppedCase> {};

// The first query has to fail so that bytes can be left waiting; the second then has to succeed on
// its own answers. The word 0x100E is made of the first reply 0E as low byte and the second reply
// 10 as high byte.
TEST_P(WireTraceDroppedTest, BytesDroppedBeforeAnExchangeAreWritten) {
  const DroppedCase& c = GetParam();
  Open();
  TakeLines();
  Answer(c.replies);
  bool ok = true;
  (void)QueryWord(QueryPageAddr, ok);
  EXPECT_FALSE(ok);
  for (const std::uint8_t byte : c.late)
    port.Deliver(byte);
  const std::uint16_t word = QueryWord(QueryPageAddr, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(word, 0x100E);
  EndTrace();
  EXPECT_EQ(TakeLines(), c.lines);
}

// In the first row the late bytes equal the proper answer, so only the lines can tell whether they
// were dropped or taken as replies. In the second row nothing is added: 55 is left over from the
// first exchange, which read 0E and stopped.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireTraceDroppedTest,
    ::testing::Values(
        DroppedCase{"late_reply",
                    {{}, {0x0E}, {0x10}},
                    {0x0E, 0x10},
                    {"T out 69", "T exchange out 69 in: no reply", "T dropped 0E 10", "T out 69", "T in 0E",
                     "T out 65", "T in 10", "T exchange out 69 65 in 0E 10: reply"}},
        DroppedCase{"answer_after_a_stray_byte",
                    {{0x0E, 0x55}, {0x0E}, {0x10}},
                    {},
                    {"T out 69", "T in 0E", "T exchange out 69 in 0E: stray byte", "T dropped 55", "T out 69",
                     "T in 0E", "T out 65", "T in 10", "T exchange out 69 65 in 0E 10: reply"}}),
    [](const ::testing::TestParamInfo<DroppedCase>& row) { return std::string(row.param.name); });

// Checks both directions: the replies reach the caller in order, the first as page and the second
// as address, and the port has received exactly the two query bytes, with none added by the trace
// or by opening.
TEST_F(WireTraceTest, TheProtocolWorksTheSameThroughTheTrace) {
  Open();
  Answer({{0x0E}, {0x10}});
  std::uint8_t page = 0, addr = 0;
  EXPECT_TRUE(ReadPageAddr(page, addr));
  EXPECT_EQ(page, 0x0E);
  EXPECT_EQ(addr, 0x10);
  EXPECT_EQ(port.WrittenBytes(), (std::vector<std::uint8_t>{QueryPageAddr, QueryNext}));
}

#ifndef _WIN32

// KORVANE_TRACE names where the trace goes, for the length of a test.
class TraceVariable {
 public:
  // The last argument makes setenv replace a value that is already there.
  explicit TraceVariable(const std::string& value) { setenv("KORVANE_TRACE", value.c_str(), 1); }
  ~TraceVariable() { unsetenv("KORVANE_TRACE"); }
  // A copy would unset the variable when it went, while the first object still counted on it.
  TraceVariable(const TraceVariable&) = delete;
  TraceVariable& operator=(const TraceVariable&) = delete;
};

// A file that cannot be opened gives an empty string, so a missing trace fails the comparison and
// throws nothing.
std::string Contents(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(WireTraceFromEnvironmentTest, AppendsToAFileOnlyItsOwnerMayRead) {
  // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the X
  // characters.
  char folder[] = "/tmp/korvane-trace.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/trace.log";
  {
    // The stream is a temporary that closes at the end of this statement, so the line is in the
    // file before the trace opens it.
    std::ofstream(path) << "earlier line\n";
    chmod(path.c_str(), 0600);
  }
  FakeSerialSystem port;
  {
    // The variable comes first because the trace reads it while being constructed; they go in
    // reverse order, the trace before its variable.
    const TraceVariable variable(path);
    const WireTraceFromEnvironment trace;
    ASSERT_TRUE(trace.Tracing());
    std::uint8_t byte = 0x69;
    std::uint32_t written = 0;
    const PlatformHandle handle = platform::Serial().OpenPort("Com1").handle;
    platform::Serial().WriteBytes(handle, &byte, 1, written);
  }
  EXPECT_EQ(&platform::Serial(), &port) << "the trace is removed when it goes";
  const std::string text = Contents(path);
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
  // This trace uses a real clock, so only the part after the time is looked for.
  EXPECT_NE(text.find(" out 69\n"), std::string::npos) << text;

  // Here the trace has to create the file itself, and does so without any traffic. Under a common
  // umask of 022 an ordinary new file would be 0644, so 0600 shows that a narrower mode was asked
  // for.
  const std::string fresh = std::string(folder) + "/fresh.log";
  {
    const TraceVariable variable(fresh);
    const WireTraceFromEnvironment trace;
  }
  struct stat status {};
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::filesystem::remove_all(folder);
}

TEST(WireTraceFromEnvironmentTest, AnUnwritablePathCostsOneLineAndNoTrace) {
  FakeSerialSystem port;
  const TraceVariable variable("/nonexistent-folder/trace.log");
  ::testing::internal::CaptureStderr();
  // The message is written during construction, so standard error is captured around this line
  // alone.
  const WireTraceFromEnvironment trace;
  const std::string error_output = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace.Tracing());
  EXPECT_EQ(&platform::Serial(), &port);
  EXPECT_EQ(
      error_output,
      "korvane: KORVANE_TRACE: cannot write /nonexistent-folder/trace.log (No such file or directory); no "
      "trace is kept\n");
}

TEST(WireTraceFromEnvironmentTest, APathThatIsNoRegularFileCostsOneLineAndNoTrace) {
  char folder[] = "/tmp/korvane-trace.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The link leads to an ordinary file that could be written, so the refusal must be about the
  // link itself. The target's unchanged text at the end shows that nothing went through it.
  const std::string target = std::string(folder) + "/target.log";
  std::ofstream(target) << "kept\n";
  const std::string link = std::string(folder) + "/link.log";
  const std::string pipe = std::string(folder) + "/pipe";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // nobody reads it: an open that waited for a reader would hang
  const struct {
    std::string path;
    std::string why;
  } cases[] = {{link, "not a regular file: a symbolic link"}, {pipe, "not a regular file: a pipe"}};
  for (const auto& c : cases) {
    // A new port for each case, so the check that it is still the system in use does not depend on
    // the case before.
    FakeSerialSystem port;
    const TraceVariable variable(c.path);
    ::testing::internal::CaptureStderr();
    const WireTraceFromEnvironment trace;
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(trace.Tracing()) << c.path;
    EXPECT_EQ(&platform::Serial(), &port);
    EXPECT_EQ(error_output,
              "korvane: KORVANE_TRACE: cannot write " + c.path + " (" + c.why + "); no trace is kept\n");
  }
  EXPECT_EQ(Contents(target), "kept\n");
  std::filesystem::remove_all(folder);
}

TEST(WireTraceFromEnvironmentTest, WithoutTheVariableNothingIsTraced) {
  FakeSerialSystem port;
  // The variable may be set in the shell that runs the tests, so it is removed first.
  unsetenv("KORVANE_TRACE");
  ::testing::internal::CaptureStderr();
  const WireTraceFromEnvironment trace;
  EXPECT_FALSE(trace.Tracing());
  EXPECT_EQ(&platform::Serial(), &port);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

#endif

}  // namespace
}  // namespace korvane
