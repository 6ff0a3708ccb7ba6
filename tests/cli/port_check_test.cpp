// korvane-cli check on the fake port: an adapter for each case (answering, silent, echoing, sending at
// another speed, answering some queries, refusing), and ports that do not open; the steps, the verdict, the
// last line and the exit status of each, the whole text of two of them and the JSON of one.
#include "cli/port_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_writer.h"
#include "link/protocol.h"
#include "platform/console/interruption.h"
#include "platform/serial/forwarding_serial_system.h"
#include "tests/support/adapter_on_fake_port.h"
#include "tests/support/fake_serial_system.h"

namespace korvane::cli {
namespace {

using korvane::testing::AdapterOnFakePort;
using korvane::testing::FakeSerialSystem;

// Device names and one expected remedy depend on the system the tests run on, so the cases ask
// here and need no separate table for each system.
bool OnWindows() {
  return platform::ThisSystemConvention() == platform::PortConvention::Windows;
}

// A device named directly, as a user names an adapter: "/dev/ttyUSB0", "COM7".
std::string AdapterPort() {
  return OnWindows() ? "COM7" : "/dev/ttyUSB0";
}

// Builds fresh options on each call, so a case may add a fault to its own copy and leave the next
// case alone. The data byte is not among the values set here: whoever builds a model from these
// options must also call set_memory to get $5A back.
sim::AdapterOptions AtTwoF0() {
  sim::AdapterOptions options;
  options.page = 0x2;
  options.address = 0xF0;
  return options;
}

// Joins a fake port, an adapter that answers on it and the report of the latest check. Check()
// stores the report, and Marks() and the tests read it from there; a test that calls CheckPort
// itself must assign report before it uses Marks().
class PortCheckTest : public ::testing::Test {
 public:
  PortCheckTest() : adapter(port, AtTwoF0()) {
    adapter.model().set_memory(0x2, 0xF0, 0x5A);
    // Keeps the handler found on the port once the adapter is built. Cases wrap it to drop or
    // watch single bytes, and the table's loop puts it back before each case.
    adapter_peer = port.peer;
  }

  // Leaves surveyed unset, so the steps can tell only what the name and the open itself show. The
  // survey test fills it in.
  PortFacts Facts() const {
    PortFacts facts;
    facts.device = platform::DeviceNamedDirectly(platform::ThisSystemConvention(), AdapterPort());
    facts.reason = "named directly";
    return facts;
  }

  struct Printed {
    int status;
    std::string out;
    std::string err;
  };
  Printed Check(bool json = false) { return Check(AdapterPort(), Facts(), json); }
  Printed Check(const std::string& name, const PortFacts& facts, bool json = false) {
    // The report is stored before it is printed, so a test can compare the printed text with the
    // details of its steps.
    report = CheckPort(name, facts);
    std::ostringstream out;
    std::ostringstream err;
    Console console{out, err, false};
    const int status = PrintPortCheck(report, json, console);
    EXPECT_FALSE(port.port_held) << "the check closes the port";
    return {status, out.str(), err.str()};
  }

  // "✓✓✓✓✓––✓✓✗": each step's mark, in order.
  std::string Marks() const {
    std::string marks;
    // A step the check did not reach is absent from the report, so the length of the string
    // matters too: a port that fails at the second step gives two marks, not ten.
    for (const CheckStep& step : report.steps) {
      marks += step.outcome == StepOutcome::Pass   ? "\u2713"
               : step.outcome == StepOutcome::Fail ? "\u2717"
                                                   : "\u2013";
    }
    return marks;
  }

  // The port must stay declared before the adapter: members are constructed in this order, and the
  // adapter's constructor is given the port.
  FakeSerialSystem port;
  AdapterOnFakePort adapter;
  FakeSerialSystem::Peer adapter_peer;
  PortCheckReport report;
};

// Every adapter case: what the adapter does, the steps' marks, the verdict, the output's last line, and the
// only frame that went out is the start command.
TEST_F(PortCheckTest, EachAdapterIsToldApartByWhatCameBack) {
  struct Case {
    const char* name;
    // Runs after the loop has restored a normal adapter, so it needs to state only how this case
    // departs from one.
    std::function<void(PortCheckTest&)> setup;
    const char* marks;
    const char* verdict;
    std::string last_line;  // after "korvane-cli: no answer on <device>: " when the adapter does not answer
  };
  const std::string prefix = "korvane-cli: no answer on " + AdapterPort() + ": ";
  // The ten marks are five for naming, opening and setting up the port, two for modem lines and
  // low latency, and three for the start command, the page/address queries and the data queries.
  // The fake reports neither modem lines nor a low-latency mode unless told to, hence the two
  // dashes in each row. The rows differ only in the last three marks.
  const Case cases[] = {
      {"answering", [](PortCheckTest&) {}, "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2713\u2713\u2713",
       "answers", "the adapter answers on " + AdapterPort() + ": page $2, address $F0, status $F0, data $5A"},
      {"silent", [](PortCheckTest& t) { t.adapter.muted = true; },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2717\u2717\u2717", "silent",
       prefix + "nothing came back from the adapter"},
      {"echoing every byte",
       [](PortCheckTest& t) {
         // Each byte comes back unchanged one time unit later. Bytes do arrive for each exchange,
         // yet all three must fail, so the check has to compare what came back with what it sent
         // and not merely notice that something came.
         t.port.peer = [](std::uint8_t byte, FakeSerialSystem& fake) { fake.Deliver(byte, fake.now + 1); };
       },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2717\u2717\u2717", "echo",
       prefix + "exactly the bytes sent came back and nothing else: an echoing cable or a loop-back plug"},
      {"answering at another speed: two bytes of garbage for each reply",
       [](PortCheckTest& t) {
         // Each reply of the model becomes two wrong bytes: the real one with its top bit set,
         // then $F8. One acknowledgement and two times four query replies make 9 owed, so 18 bytes
         // come back, and that surplus is what the last line reports.
         t.port.peer = [&t](std::uint8_t byte, FakeSerialSystem& fake) {
           for (const sim::Reply& reply : t.adapter.model().Receive(byte, fake.now)) {
             fake.Deliver(static_cast<std::uint8_t>(reply.byte | 0x80), fake.now + 1);
             fake.Deliver(0xF8, fake.now + 2);
           }
         };
       },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2717\u2717\u2717", "wrong-speed",
       prefix + "the adapter seems to send at another speed than 9600 baud, or the line is noisy: 18 bytes "
                "came back for 9 replies owed"},
      {"silent, with framing errors counted",
       [](PortCheckTest& t) {
         t.adapter.muted = true;
         // The counts start out as unknown, which the JSON test shows as a null line_errors. They
         // have to be marked known here for the check to draw on them.
         t.port.line_errors.known = true;
         // Adds one framing error for each byte written and sends nothing back. The 12 in the last
         // line are the 4 bytes of the start command and 8 bytes of queries.
         t.port.peer = [](std::uint8_t, FakeSerialSystem& fake) { ++fake.line_errors.framing; };
       },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2717\u2717\u2717", "wrong-speed",
       prefix +
           "the adapter seems to send at another speed than 9600 baud, or the line is noisy: 12 framing or "
           "parity errors counted"},
      {"unplugged during the check",
       [](PortCheckTest& t) {
         t.port.peer = [&t](std::uint8_t byte, FakeSerialSystem& fake) {
           // The start command has already been acknowledged when the first page/address query
           // arrives, so that step keeps its tick and both query steps fail. The last line names
           // the unplugging, although the verdict is the same as for a loose contact.
           if (byte == QueryPageAddr) {
             fake.Unplug();
           }
           t.adapter_peer(byte, fake);
         };
       },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2713\u2717\u2717", "some-queries",
       prefix + "the port's device went away during the check: the adapter was unplugged"},
      {"answering page/address queries only",
       [](PortCheckTest& t) {
         // Swallows the data query and hands each other byte to the real adapter, which gives the
         // counts in the last line: 1 of 1, 4 of 4 and 0 of 4.
         t.port.peer = [&t](std::uint8_t byte, FakeSerialSystem& fake) {
           if (byte != QueryData) {
             t.adapter_peer(byte, fake);
           }
         };
       },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2713\u2713\u2717", "some-queries",
       prefix +
           "a loose contact or a weak adapter: the start command answered 1 of 1, page/address queries 4 "
           "of 4, data queries 0 of 4"},
      {"refusing the start command with 0x00",
       [](PortCheckTest& t) {
         sim::AdapterOptions options = AtTwoF0();
         options.faults.refuse_ack = 1.0;
         // The fault is part of the options a model is built from, so the model is replaced as a
         // whole. Its memory goes with it and has to be set again, or the data queries would not
         // find $5A.
         t.adapter.model() = sim::AdapterModel(options);
         t.adapter.model().set_memory(0x2, 0xF0, 0x5A);
       },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2717\u2713\u2713", "refused",
       prefix +
           "the adapter answers, but refused the start command (acknowledgement $00, not $01): the device "
           "may be off or not ready"},
      {"answering with status $00", [](PortCheckTest& t) { t.adapter.model().set_status(0x00); },
       "\u2713\u2713\u2713\u2713\u2713\u2013\u2013\u2713\u2713\u2717", "refused",
       prefix +
           "the adapter answers, but the device's status is $00, not $F0 or $F1: the device may be off or "
           "not ready, and data is read only with status $F0 or $F1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case may have changed: the mute flag, the model, the peer and the
    // error counts. A new case that alters other state of the port or the adapter needs its own
    // reset here, before setup runs.
    adapter.muted = false;
    adapter.model() = sim::AdapterModel(AtTwoF0());
    adapter.model().set_memory(0x2, 0xF0, 0x5A);
    port.peer = adapter_peer;
    port.line_errors = {};
    // Without this the first four bytes examined below would be those of the first case, whatever
    // the current one sent.
    port.written.clear();
    c.setup(*this);
    const Printed printed = Check();
    EXPECT_EQ(Marks(), c.marks);
    // A verdict is coarser than the marks. "refused" covers both a refused start command, where
    // only the eighth step fails, and a status of $00, where only the tenth does; the marks and
    // the last line tell them apart.
    EXPECT_EQ(report.Verdict(), c.verdict);
    const bool answers = std::string(c.verdict) == "answers";
    // Only the verdict "answers" is a success. The closing line then goes to the output stream and
    // the error stream stays empty; otherwise it goes to the error stream.
    EXPECT_EQ(printed.status, answers ? ExitOk : ExitPort);
    const std::string& last = answers ? printed.out : printed.err;
    // The search for a line break starts at size - 2 to step over the one that ends the text. For
    // "a\nb\n", of size 4, it starts at 2, finds the break at 1 and takes "b\n" from 2. With a
    // single line rfind gives npos, and npos + 1 is 0, so the whole text is taken.
    EXPECT_EQ(last.substr(last.rfind('\n', last.size() - 2) + 1), c.last_line + "\n");
    EXPECT_EQ(printed.err.empty(), answers);
    // Only the start command goes out as a frame; every other byte is a query.
    const std::vector<std::uint8_t> bytes = port.WrittenBytes();
    // The range begin() + 4 below is valid only with at least four bytes, so a shorter record has
    // to end the test here.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0xE1, 0xFF, 0x00, 0x1E}));
    for (std::size_t i = 4; i < bytes.size(); ++i) {
      EXPECT_TRUE(bytes[i] == QueryPageAddr || bytes[i] == QueryData || bytes[i] == QueryNext) << i;
    }
  }
}

TEST_F(PortCheckTest, TheTextOfAnAnsweringAdapter) {
  // The first flag says that the driver reports the lines, the other two are DTR and RTS. With
  // this and the low-latency setting below, the two steps that are dashes elsewhere become ticks.
  port.modem_lines = {true, false, false};
  port.low_latency = platform::LowLatency::On;
  const Printed printed = Check();
  EXPECT_EQ(printed.status, ExitOk);
  EXPECT_EQ(printed.err, "");
  const std::string port_name = AdapterPort();
  // The whole output is compared, so a stray reason or remedy line would fail it. The detail of
  // the second step is taken from the report, since its wording is not fixed here.
  EXPECT_EQ(
      printed.out,
      "\u2713 the name resolves: " + port_name + ", named directly\n" +
          "\u2713 the node exists and is a serial port: " + report.steps[1].detail + "\n" +
          "\u2713 this user may open it: opened for reading and writing\n"
          "\u2713 not held by another program: opened for this program alone\n"
          "\u2713 the line takes 9600 8N1, no flow control: reads back 9600 baud, 8 data bits, no parity, "
          "1 stop bit\n"
          "\u2713 DTR and RTS read back off: DTR off, RTS off\n"
          "\u2713 low-latency mode: on: the driver passes each byte on at once\n"
          "\u2713 the start command acknowledged: acknowledged $01\n"
          "\u2713 page/address queries answered: 4 of 4 answered: page $2, address $F0\n"
          "\u2713 status/data queries answered: 4 of 4 answered: status $F0, data $5A\n"
          "the adapter answers on " +
          port_name + ": page $2, address $F0, status $F0, data $5A\n");
}

TEST_F(PortCheckTest, TheTextOfASilentAdapterExplainsTheFirstFailureOnly) {
  adapter.muted = true;
  const Printed printed = Check();
  EXPECT_EQ(printed.status, ExitPort);
  // Compared from the modem lines down. The reason and the remedy stand under the start command,
  // the first step that failed; the two query steps failed from the same silence and get no
  // explanation of their own.
  const std::string tail =
      "\u2013 DTR and RTS read back off: not known: the driver does not report them (a pseudo-terminal has "
      "no "
      "modem lines)\n"
      "\u2013 low-latency mode: this system has no such mode\n"
      "\u2717 the start command acknowledged: nothing came back\n"
      "    reason: nothing came back from the adapter\n"
      "    remedy: check the cable, the adapter's power and that this is the adapter's port\n"
      "\u2717 page/address queries answered: nothing came back\n"
      "\u2717 status/data queries answered: nothing came back\n";
  // The sizes are unsigned: with a shorter output the subtraction below would wrap round and
  // substr would throw instead of showing the text.
  ASSERT_GE(printed.out.size(), tail.size());
  EXPECT_EQ(printed.out.substr(printed.out.size() - tail.size()), tail) << printed.out;
  EXPECT_EQ(printed.err,
            "korvane-cli: no answer on " + AdapterPort() + ": nothing came back from the adapter\n");
}

// DTR held on and settings the driver does not read back are failures that do not stop the check: the
// adapter is still asked, and answers.
TEST_F(PortCheckTest, ModemLinesOnAndRefusedSettingsAreNamedAndTheAdapterIsStillAsked) {
  port.modem_lines = {true, true, false};
  // Forwards to the fake port but falsifies the line state when it is read back. Setting the line
  // still succeeds, so the check can find the refusal only by comparing what it reads with what it
  // asked for.
  struct StubbornLine : platform::ForwardingSerialSystem {
    using ForwardingSerialSystem::ForwardingSerialSystem;
    bool GetLineState(PlatformHandle handle, platform::LineState& state) override {
      // The true state is read first and three fields are then overwritten. Data bits and stop
      // bits stay as they were set, which is why the detail below lists only speed, parity and
      // flow control.
      const bool ok = inner().GetLineState(handle, state);
      state.BaudRate = 19200;
      state.Parity = platform::EvenParity;
      state.OutX = true;
      return ok;
    }
  } stubborn(port);
  // The wrapper must be installed before the check opens the port, and the fake put back before
  // this test returns: the wrapper is a local object, and the installed pointer would outlive it.
  platform::InstallSerialSystem(&stubborn);
  const Printed printed = Check();
  platform::InstallSerialSystem(&port);
  EXPECT_EQ(Marks(), "\u2713\u2713\u2713\u2713\u2717\u2717\u2013\u2713\u2713\u2713");
  // Two steps failed and the status is still ExitOk, because it follows what the adapter answered
  // and not the number of failed steps.
  EXPECT_EQ(printed.status, ExitOk);
  EXPECT_EQ(report.steps[4].detail,
            "the driver refused speed 9600 (reads 19200), no parity (reads even), no XON/XOFF flow control "
            "(reads on)");
  EXPECT_NE(printed.out.find("    reason: the driver did not take the link's settings: speed 9600"),
            std::string::npos)
      << printed.out;
  EXPECT_EQ(report.steps[5].detail, "DTR on, RTS off");
  EXPECT_EQ(report.steps[5].reason, "the driver holds DTR on although the link sets them off");
}

// A port that does not open stops the check at the step the failure belongs to; the steps before it pass and
// the last line is the reason the other commands give.
TEST_F(PortCheckTest, APortThatDoesNotOpenStopsAtItsStep) {
  struct Case {
    const char* name;
    std::string port;
    platform::OpenFailure failure;  // None: the open is not made to fail
    bool held;                      // another open holds the port
    std::string marks;
    std::string reason;
    std::string remedy;  // starts with it
  };
  const std::string bad_name = "ttyUSB0";  // neither a port item nor a device on either system
  const Case cases[] = {
      {"not a port name", bad_name, platform::OpenFailure::None, false, "\u2717", "not a port name",
       "use COM1, COM2"},
      {"no such device", AdapterPort(), platform::OpenFailure::NoSuchDevice, false, "\u2713\u2717",
       "no such device", "plug the adapter in, or name its device"},
      {"not a serial port", AdapterPort(), platform::OpenFailure::NotASerialPort, false, "\u2713\u2717",
       "not a serial port", "name the adapter's device"},
      {"permission denied", AdapterPort(), platform::OpenFailure::PermissionDenied, false,
       "\u2713\u2713\u2717", "permission denied", OnWindows() ? "ask an administrator" : "add your user"},
      {"held by another open", AdapterPort(), platform::OpenFailure::None, true, "\u2713\u2713\u2713\u2717",
       "in use by another program", "close it and try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list left by the case before would make this one fail to open for the wrong reason,
    // above all the held port, which must be refused only because it is taken.
    port.unavailable_ports.clear();
    port.written.clear();
    if (c.failure != platform::OpenFailure::None) {
      port.unavailable_ports = {c.port};
      port.unavailable_because = c.failure;
    }
    PlatformHandle holder = InvalidHandleValue;
    if (c.held) {
      // Takes the port through the fake itself, so the check's own open is the second one and
      // finds it in use.
      holder = port.OpenPort(c.port).handle;
    }
    PortFacts facts = Facts();
    if (c.port == bad_name) {
      facts.device.reset();  // what the system makes of the name: nothing
    }
    // Check() does not fit here: it expects the port to be free afterwards, and in the held case
    // the holder keeps it open until the end of the loop body.
    const PortCheckReport checked = CheckPort(c.port, facts);
    std::ostringstream out;
    std::ostringstream err;
    Console console{out, err, false};
    EXPECT_EQ(PrintPortCheck(checked, false, console), ExitPort);
    report = checked;
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(checked.Verdict(), "port-failed");
    // The step that failed is the last in the report, so back() finds it whichever step that is.
    EXPECT_EQ(checked.steps.back().reason, c.reason);
    // Calling rfind with position 0 can match only at the start, so a result of 0 means the remedy
    // begins with the expected words. The rest of it may vary.
    EXPECT_EQ(checked.steps.back().remedy.rfind(c.remedy, 0), 0u) << checked.steps.back().remedy;
    EXPECT_EQ(out.str().find("    reason: " + c.reason + "\n"), out.str().find("    reason: "));
    // A name that leads to no device is shown in quotes as it was typed; a device is shown bare.
    const std::string shown = c.port == bad_name ? "\"" + bad_name + "\"" : AdapterPort();
    EXPECT_EQ(err.str().rfind("korvane-cli: " + shown + ": " + c.reason + "; " + c.remedy, 0), 0u)
        << err.str();
    EXPECT_TRUE(port.written.empty()) << "nothing is sent to a port that did not open";
    if (c.held) {
      (void)port.ClosePort(holder);
    }
  }
}

// What the survey knows of a port goes into its steps: the driver and the adapter, and for a refused open the
// survey's own reason and remedy, which name the group.
TEST_F(PortCheckTest, TheSurveysFactsAreShownInTheSteps) {
  PortFacts facts = Facts();
  platform::SurveyedPort surveyed;
  surveyed.name = AdapterPort();
  surveyed.node = AdapterPort();
  surveyed.driver = "ftdi_sio";
  surveyed.usb = {"0403", "6001", "FTDI", "FT232R USB UART", "A10KZP4M"};
  // The survey denies access, yet the first check below gets past the permission step because the
  // open succeeds. These two texts come into play only when the open itself is refused.
  surveyed.access = {false, "/dev/ttyUSB0 is root:dialout crw-rw----, and you are not in dialout",
                     "sudo usermod -aG dialout $USER, then log out and in again"};
  facts.surveyed = surveyed;
  surveyed.holders = {{812, "ModemManager", "has it open"}};
  facts.surveyed = surveyed;
  (void)Check(AdapterPort(), facts);
  // The detail joins the driver, the vendor and product numbers and the two USB names. The serial
  // number is left out here, although the survey has it.
  EXPECT_EQ(report.steps[1].detail, AdapterPort() + ", driver ftdi_sio, USB 0403:6001 FTDI FT232R USB UART");
  // A holder known to the survey does not stop a check whose open succeeded. It is added to the
  // detail of the step.
  EXPECT_EQ(
      report.steps[3].detail,
      "opened for this program alone; the system shows it open in ModemManager (pid 812, has it open) too");

  // Held by a program the open does not name: the survey names it.
  const PlatformHandle holder = port.OpenPort(AdapterPort()).handle;
  report = CheckPort(AdapterPort(), facts);
  (void)port.ClosePort(holder);
  // The check stops at the fourth step, and the assertion guards the index on the next line.
  ASSERT_EQ(report.steps.size(), 4u);
  EXPECT_EQ(report.steps[3].reason, "in use by another program: ModemManager (pid 812, has it open)");

  // The holder is closed by now, so the refusal comes from the permission alone and the check
  // stops one step earlier, at the third.
  port.unavailable_ports = {AdapterPort()};
  port.unavailable_because = platform::OpenFailure::PermissionDenied;
  (void)Check(AdapterPort(), facts);
  ASSERT_EQ(report.steps.size(), 3u);
  // The survey's own sentences take the place of the general "permission denied" and its remedy,
  // which the test above sees when there is no survey.
  EXPECT_EQ(report.steps[2].reason, surveyed.access.problem);
  EXPECT_EQ(report.steps[2].remedy, surveyed.access.remedy);
}

TEST_F(PortCheckTest, TheJsonOfAnAdapterAnsweringPageAddressQueriesOnly) {
  // Page and address are learnt from the queries that pass, so they appear in the JSON as the
  // decimal numbers 2 and 240 ($F0). Status and data come only from the query dropped here and
  // must be null, not 0.
  port.peer = [this](std::uint8_t byte, FakeSerialSystem& fake) {
    if (byte != QueryData) {
      adapter_peer(byte, fake);
    }
  };
  const Printed printed = Check(true);
  // Asking for JSON changes neither the exit status nor the line on the error stream, which is
  // checked at the end.
  EXPECT_EQ(printed.status, ExitPort);
  const std::string device = AdapterPort();
  // The expected JSON takes this text from the report and passes it through JsonQuoted, so any
  // character that needs escaping is written the same way on both sides.
  const std::string node = report.steps[1].detail;
  // clang-format off
  EXPECT_EQ(printed.out, R"J({
  "schema": "korvane-check/1",
  "port": ")J" + device + R"J(",
  "device": ")J" + device + R"J(",
  "steps": [
    {
      "name": "name",
      "outcome": "pass",
      "detail": ")J" + device + R"J(, named directly",
      "reason": null,
      "remedy": null
    },
    {
      "name": "device",
      "outcome": "pass",
      "detail": )J" + JsonQuoted(node) +
                             R"J(,
      "reason": null,
      "remedy": null
    },
    {
      "name": "permission",
      "outcome": "pass",
      "detail": "opened for reading and writing",
      "reason": null,
      "remedy": null
    },
    {
      "name": "not-held",
      "outcome": "pass",
      "detail": "opened for this program alone",
      "reason": null,
      "remedy": null
    },
    {
      "name": "line",
      "outcome": "pass",
      "detail": "reads back 9600 baud, 8 data bits, no parity, 1 stop bit",
      "reason": null,
      "remedy": null
    },
    {
      "name": "modem-lines",
      "outcome": "not applicable",
      "detail": "not known: the driver does not report them (a pseudo-terminal has no modem lines)",
      "reason": null,
      "remedy": null
    },
    {
      "name": "low-latency",
      "outcome": "not applicable",
      "detail": "this system has no such mode",
      "reason": null,
      "remedy": null
    },
    {
      "name": "start-command",
      "outcome": "pass",
      "detail": "acknowledged $01",
      "reason": null,
      "remedy": null
    },
    {
      "name": "page-address",
      "outcome": "pass",
      "detail": "4 of 4 answered: page $2, address $F0",
      "reason": null,
      "remedy": null
    },
    {
      "name": "data",
      "outcome": "fail",
      "detail": "0 of 4 answered",
      "reason": "a loose contact or a weak adapter: the start command answered 1 of 1, page/address queries 4 of 4, data queries 0 of 4",
      "remedy": "check the plugs and the cable, and the adapter's power supply"
    }
  ],
  "verdict": "some-queries",
  "values": {
    "page": 2,
    "address": 240,
    "status": null,
    "data": null
  },
  "counts": {
    "start-command": {
      "sent": 1,
      "answered": 1
    },
    "page-address": {
      "sent": 4,
      "answered": 4
    },
    "data": {
      "sent": 4,
      "answered": 0
    }
  },
  "line_errors": null
}
)J");
  // clang-format on
  EXPECT_EQ(printed.err, "korvane-cli: no answer on " + device +
                             ": a loose contact or a weak adapter: the start command answered 1 of 1, "
                             "page/address queries 4 of 4, data queries 0 of 4\n");
}

// Ctrl-C while the adapter is asked ends the probe at the next exchange: no verdict, the port's steps shown,
// and the exit status of the signal.
TEST_F(PortCheckTest, AnInterruptionEndsTheProbeWithoutAVerdict) {
  port.peer = [this](std::uint8_t byte, FakeSerialSystem& fake) {
    // Noted on each byte written, so the interruption is already pending after the first byte of
    // the start command.
    platform::NoteInterruption(SIGINT);
    adapter_peer(byte, fake);
  };
  const Printed printed = Check();
  // The note is kept outside the fixture. Left in place it would end the probe of whichever test
  // runs next.
  platform::ForgetInterruption();
  EXPECT_EQ(printed.status, ExitSignalBase + SIGINT);
  // The three steps that ask the adapter are absent, not failed: an exchange that was cut short
  // says nothing about the adapter.
  EXPECT_EQ(Marks(), "\u2713\u2713\u2713\u2713\u2713\u2013\u2013");
  EXPECT_EQ(printed.err,
            "korvane-cli: interrupted: the adapter on " + AdapterPort() + " was not asked to the end\n");
  // Seven line breaks are one line for each step shown, with no closing line and no reason or
  // remedy.
  EXPECT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), 7);
  // The limit is 4 + 4 = 8 bytes. It is an upper bound because the probe may stop earlier.
  EXPECT_LE(port.WrittenBytes().size(), 4u + 2u * 2u) << "the start command and one round of queries at most";
}

}  // namespace
}  // namespace korvane::cli
