/*
 * Checks a serial port step by step and reports whether the adapter behind it answers. CheckPort
 * opens a LinkSession, turns the opening into steps, reads back line settings, modem lines and
 * low-latency mode through AppState.PortHandle, then sends a start command and repeated queries
 * whose raw bytes go to DiagnoseAnswers. A failed opening ends the check early; a failed settings
 * step does not, and the probe still runs. PrintPortCheck renders the finished PortCheckReport as
 * text or JSON and picks the exit status. An interrupted report carries no diagnosis, so it has to
 * be handled before a verdict or last line is asked for.
 */
#include "cli/port_check.h"

#include <iterator>

#include "cli/exit_status.h"
#include "cli/json_writer.h"
#include "cli/link_session.h"
#include "common/app_state.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "link/wire_record.h"
#include "platform/console/interruption.h"
#include "platform/serial/serial_system.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

namespace {

// After each exchange, how long the check waits for late bytes before it takes what came as that exchange's.
// Ten byte times at 9600 baud and more: an echo or a late reply is in by then.
constexpr std::uint32_t kSettleMs = 20;
// How many bytes of what came back a step's detail shows.
constexpr std::size_t kBytesShown = 12;

using platform::OpenFailure;

// The failure's advice from the opening's explanation (the window's tool tip line), split into the reason
// and what to do: "permission denied" and "add your user to the dialout group, then log in again".
struct Advice {
  std::string reason;
  // Empty when the explanation has no "; " to split at; WriteText then leaves out its remedy line.
  std::string remedy;
};
// Explains the opening twice, once as it is and once as if opened, which yields the device text
// alone. That text plus ": " is cut from the front of the first line, and the rest is split at its
// first "; ". If the line does not start with the device, it is kept whole.
Advice OpeningAdvice(const platform::PortOpening& opening) {
  const platform::PortConvention convention = platform::ThisSystemConvention();
  const std::string line = platform::ExplainPortOpening(convention, opening);
  platform::PortOpening as_opened = opening;
  as_opened.handle = 1;  // explained as opened: the device alone, as the line starts with it
  const std::string device = platform::ExplainPortOpening(convention, as_opened);
  std::string advice = line.rfind(device + ": ", 0) == 0 ? line.substr(device.size() + 2) : line;
  const std::size_t split = advice.find("; ");
  if (split == std::string::npos) {
    return {advice, ""};
  }
  // The + 2 skips the "; " itself; a later "; " stays inside the remedy, since only the first one
  // splits.
  return {advice.substr(0, split), advice.substr(split + 2)};
}

// Leaves reason and remedy empty. A failing step built here, as in AddAdapterSteps, needs them
// filled in afterwards if it is to be explained; Failed does both at once.
CheckStep Step(const char* id, const char* title, StepOutcome outcome, std::string detail) {
  CheckStep step;
  step.id = id;
  step.title = title;
  step.outcome = outcome;
  step.detail = std::move(detail);
  return step;
}

CheckStep Failed(const char* id, const char* title, std::string detail, std::string reason,
                 std::string remedy) {
  CheckStep step = Step(id, title, StepOutcome::Fail, std::move(detail));
  step.reason = std::move(reason);
  step.remedy = std::move(remedy);
  return step;
}

// Two hexadecimal digits per byte, separated by spaces. With 14 bytes the first 12 are shown,
// followed by " and 2 more"; no bytes give an empty text, which is why came_back tests for that
// case first.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < kBytesShown; ++i) {
    text += (i == 0 ? "" : " ") + platform::IntToHex(bytes[i], 2);
  }
  if (bytes.size() > kBytesShown) {
    text += " and " + std::to_string(bytes.size() - kBytesShown) + " more";
  }
  return text;
}

// A pid of 0 counts as unknown and is left out, as is an empty `how`; the brackets go too when
// neither is there. A holder named "term" with pid 812 and no `how` reads "term (pid 812)", and
// one with no facts at all reads "a program".
std::string Holders(const std::vector<platform::PortHolder>& holders) {
  std::string text;
  for (const platform::PortHolder& holder : holders) {
    std::string facts = holder.pid != 0 ? "pid " + std::to_string(holder.pid) : "";
    if (!holder.how.empty()) {
      facts += (facts.empty() ? "" : ", ") + holder.how;
    }
    std::string who =
        (holder.program.empty() ? "a program" : holder.program) + (facts.empty() ? "" : " (" + facts + ")");
    text += (text.empty() ? "" : ", ") + who;
  }
  return text;
}

// "driver ftdi_sio, USB 0403:6001 FTDI FT232R USB UART": what the listing says of the port's adapter.
std::string Hardware(const platform::SurveyedPort& port) {
  // Parts are joined with ", " and empty ones dropped, so a port the survey knows nothing of gives
  // an empty text. AddOpeningSteps relies on that to say that the system lists no details.
  std::string text;
  auto add = [&text](const std::string& part) {
    if (!part.empty()) {
      text += (text.empty() ? "" : ", ") + part;
    }
  };
  add(port.driver.empty() ? "" : "driver " + port.driver);
  const platform::UsbIdentity& usb = port.usb;
  // The vendor decides whether there is a USB part at all; the manufacturer and product names are
  // appended to it with spaces, not commas, so they read as one item.
  if (!usb.vendor.empty()) {
    std::string identity = "USB " + usb.vendor + ":" + usb.product;
    for (const std::string* text_of : {&usb.manufacturer, &usb.product_name}) {
      if (!text_of->empty()) {
        identity += " " + *text_of;
      }
    }
    add(identity);
  }
  add(port.description);
  return text;
}

// The steps the opening decides: the name, the node, the permission, the holder. Appends them up to the first
// that failed; false when one failed.
bool AddOpeningSteps(const platform::PortOpening& opening, const PortFacts& facts,
                     std::vector<CheckStep>& steps) {
  // Read only by the failing branches below. Their order matters: each one rules out its own
  // failures before the step is pushed as passed, so moving a branch would report a pass for
  // something not yet established.
  const Advice advice = OpeningAdvice(opening);
  const std::string device = platform::DescribePortDevice(opening.device);
  const char* const name_title = "the name resolves";
  if (opening.failure == OpenFailure::NotAPortName || opening.failure == OpenFailure::NotADevicePath) {
    steps.push_back(Failed("name", name_title, opening.device.shown, advice.reason, advice.remedy));
    return false;
  }
  steps.push_back(Step("name", name_title, StepOutcome::Pass,
                       device + (facts.reason.empty() ? "" : ", " + facts.reason)));

  // Null when no survey of the port was supplied, so each use below tests it first. It points into
  // `facts` and is good only for this call.
  const platform::SurveyedPort* surveyed = facts.surveyed ? &*facts.surveyed : nullptr;
  const char* const node_title = "the node exists and is a serial port";
  if (opening.failure == OpenFailure::NoSuchDevice || opening.failure == OpenFailure::NotASerialPort) {
    steps.push_back(Failed("device", node_title, opening.device.path, advice.reason, advice.remedy));
    return false;
  }
  const std::string hardware = surveyed ? Hardware(*surveyed) : "";
  const std::string node = surveyed && !surveyed->node.empty() ? surveyed->node : opening.device.path;
  steps.push_back(
      Step("device", node_title, StepOutcome::Pass,
           node + (hardware.empty() ? ", a terminal the system lists no details of" : ", " + hardware)));

  const char* const permission_title = "this user may open it";
  if (opening.failure == OpenFailure::PermissionDenied) {
    // The survey's account of the access problem is preferred to the general advice. The remedy is
    // chosen separately: a problem that comes without a remedy still gets the one from the
    // opening's explanation.
    const bool survey_says = surveyed && !surveyed->access.problem.empty();
    steps.push_back(
        Failed("permission", permission_title, "permission denied",
               survey_says ? surveyed->access.problem : advice.reason,
               survey_says && !surveyed->access.remedy.empty() ? surveyed->access.remedy : advice.remedy));
    return false;
  }
  steps.push_back(Step("permission", permission_title, StepOutcome::Pass, "opened for reading and writing"));

  const char* const held_title = "not held by another program";
  // Takes every failure not matched above, whatever its kind. A new OpenFailure value that belongs
  // to an earlier step needs its own branch there, or it is reported as this one.
  if (!opening.Opened()) {
    std::string reason = advice.reason;
    // Holders from the survey are added only when the opening recorded none of its own.
    if (surveyed && !surveyed->holders.empty() && opening.holder.empty()) {
      reason += ": " + Holders(surveyed->holders);
    }
    steps.push_back(Failed("not-held", held_title, "the open was refused", reason, advice.remedy));
    return false;
  }
  std::string held = "opened for this program alone";
  // The open can succeed while the survey still lists holders. That is mentioned in the detail but
  // does not fail the step.
  if (surveyed && !surveyed->holders.empty()) {
    held += "; the system shows it open in " + Holders(surveyed->holders) + " too";
  }
  steps.push_back(Step("not-held", held_title, StepOutcome::Pass, held));
  return true;
}

// "speed 9600 (reads 19200)": each setting of the link the driver does not read back as set.
std::vector<std::string> RefusedSettings(const platform::LineState& line) {
  // Gathers all the mismatches instead of stopping at the first, so one report names everything
  // the driver changed. An empty result means that every setting reads back as the link needs it.
  std::vector<std::string> refused;
  auto check = [&refused](bool ok, const std::string& setting, const std::string& read) {
    if (!ok) {
      refused.push_back(setting + " (reads " + read + ")");
    }
  };
  check(line.BaudRate == LinkBaudRate, "speed 9600", std::to_string(line.BaudRate));
  check(line.ByteSize == LinkByteSize, "8 data bits", std::to_string(line.ByteSize));
  check(line.Parity == platform::NoParity, "no parity",
        line.Parity == platform::OddParity    ? "odd"
        : line.Parity == platform::EvenParity ? "even"
                                              : "another");
  check(line.StopBits == platform::OneStopBit, "1 stop bit",
        line.StopBits == platform::TwoStopBits ? "2" : "another");
  // DTR or RTS merely being on is not flow control and passes here; ModemLinesStep looks at the
  // levels. Only the handshake modes, and toggling for RTS, count as hardware flow control.
  check(!line.OutxCtsFlow && !line.OutxDsrFlow && line.DtrControl != platform::DtrControlHandshake &&
            line.RtsControl != platform::RtsControlHandshake && line.RtsControl != platform::RtsControlToggle,
        "no hardware flow control", "on");
  check(!line.OutX && !line.InX, "no XON/XOFF flow control", "on");
  return refused;
}

// Judges by what the driver reports after the opening, not by what was asked of it, since a driver
// may accept a setting and hold another.
CheckStep LineStep(PlatformHandle port) {
  const char* const title = "the line takes 9600 8N1, no flow control";
  platform::LineState line;
  if (!platform::Serial().GetLineState(port, line)) {
    return Failed("line", title, "the settings cannot be read back",
                  "the driver does not report the line settings it holds",
                  "try the adapter on another port or with another driver");
  }
  const std::vector<std::string> refused = RefusedSettings(line);
  if (refused.empty()) {
    return Step("line", title, StepOutcome::Pass, "reads back 9600 baud, 8 data bits, no parity, 1 stop bit");
  }
  std::string named;
  for (const std::string& setting : refused) {
    named += (named.empty() ? "" : ", ") + setting;
  }
  return Failed("line", title, "the driver refused " + named,
                "the driver did not take the link's settings: " + named,
                "the adapter's driver may not support them: try another adapter or driver");
}

// Lines that cannot be read are NotApplicable, not a failure, so a pseudo-terminal can still get
// through the check. DTR and RTS both have to be off to pass; one of them on is enough to fail.
CheckStep ModemLinesStep(PlatformHandle port) {
  const char* const title = "DTR and RTS read back off";
  const platform::ModemLines lines = platform::Serial().ReadModemLines(port);
  if (!lines.known) {
    return Step("modem-lines", title, StepOutcome::NotApplicable,
                "not known: the driver does not report them (a pseudo-terminal has no modem lines)");
  }
  if (!lines.dtr && !lines.rts) {
    return Step("modem-lines", title, StepOutcome::Pass, "DTR off, RTS off");
  }
  const std::string on = lines.dtr && lines.rts ? "DTR and RTS" : lines.dtr ? "DTR" : "RTS";
  return Failed("modem-lines", title,
                std::string("DTR ") + (lines.dtr ? "on" : "off") + ", RTS " + (lines.rts ? "on" : "off"),
                "the driver holds " + on + " on although the link sets them off",
                "an adapter powered or reset through DTR or RTS may not answer; try another driver or "
                "adapter");
}

// Has no failing outcome: a missing mode only makes replies slower. NotAsked leaves the switch and
// gets the last return.
CheckStep LowLatencyStep(platform::LowLatency low_latency) {
  const char* const title = "low-latency mode";
  switch (low_latency) {
    case platform::LowLatency::On:
      return Step("low-latency", title, StepOutcome::Pass, "on: the driver passes each byte on at once");
    case platform::LowLatency::Refused:
      return Step("low-latency", title, StepOutcome::NotApplicable,
                  "the driver has none (a pseudo-terminal has none) or refused it; replies may wait for its "
                  "latency timer, well within the 200 ms reply window");
    case platform::LowLatency::NotAsked:
      break;
  }
  return Step("low-latency", title, StepOutcome::NotApplicable, "this system has no such mode");
}

// One exchange of the probe: runs it, waits for late bytes, and takes everything sent and everything that
// came back (read or dropped) since it started.
template <typename Exchange>
ProbeExchange Probe(ExchangeKind kind, const WireRecord& record, Exchange exchange) {
  // The record keeps growing over the whole probe, so the start is held as an index, which stays
  // valid when the vector reallocates. With 6 events before and 9 after, events 6 to 8 belong to
  // this exchange.
  const std::size_t first = record.events().size();
  ProbeExchange probed;
  probed.kind = kind;
  probed.answered = exchange();
  // The wait has to come before the discard, and both before the events are read. Otherwise a late
  // byte would be counted as received by the next exchange and could pass for its reply.
  DelayMs(kSettleMs);
  DiscardReceivedBytes();
  const std::vector<WireRecord::Event>& events = record.events();
  for (std::size_t i = first; i < events.size(); ++i) {
    (events[i].direction == WireRecord::Direction::Sent ? probed.sent : probed.received)
        .push_back(events[i].byte);
  }
  return probed;
}

// Asks one start command, then kQueriesOfEachKind rounds of a page/address query and a data query.
// The two readings of the line errors enclose all the exchanges, so errors from before the check
// can be told from those during it.
ProbeRecord ProbeAdapter(PlatformHandle port) {
  ProbeRecord probe;
  probe.errors_before = platform::Serial().ReadLineErrors(port);
  {
    const InstalledWireRecord wire;
    DiscardReceivedBytes();  // whatever came before the first question answers none of them
    probe.exchanges.push_back(Probe(ExchangeKind::Start, wire.record(), [] {
      bool ok = false;
      SendCommand(CommandCode, CmdStart, ok);
      return ok;
    }));
    // Ctrl-C ends the probe between two exchanges: what was asked so far is not enough to judge by.
    for (int i = 0; i < kQueriesOfEachKind && platform::InterruptionSignal() == 0; ++i) {
      // The signal is tested once per round, so a round already begun finishes both its queries. A
      // signal during the start command means that no round is run.
      for (const auto& [kind, code] :
           {std::pair{ExchangeKind::PageAddress, QueryPageAddr}, std::pair{ExchangeKind::Data, QueryData}}) {
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding by name. The returned word is dropped: the diagnosis works from the recorded
        // bytes, and only `ok` is kept.
        probe.exchanges.push_back(Probe(kind, wire.record(), [code = code] {
          bool ok = false;
          (void)QueryWord(code, ok);
          return ok;
        }));
      }
    }
  }
  probe.errors_after = platform::Serial().ReadLineErrors(port);
  return probe;
}

std::string Count(const ExchangeCount& count) {
  return std::to_string(count.answered) + " of " + std::to_string(count.sent) + " answered";
}

// Joins the bytes of all exchanges of one kind in the order they were made, so the detail of a
// query step shows the replies of several rounds in one run.
std::vector<std::uint8_t> ReceivedOfKind(const ProbeRecord& probe, ExchangeKind kind) {
  std::vector<std::uint8_t> bytes;
  for (const ProbeExchange& exchange : probe.exchanges) {
    if (exchange.kind == kind) {
      bytes.insert(bytes.end(), exchange.received.begin(), exchange.received.end());
    }
  }
  return bytes;
}

// The adapter's three steps from the diagnosis: the first that failed carries its reason and remedy.
void AddAdapterSteps(const ProbeRecord& probe, const AnswerDiagnosis& answers,
                     std::vector<CheckStep>& steps) {
  const AnswerVerdict verdict = answers.verdict;
  // Bytes that came back but are no replies (silence, an echo, another speed) fail every exchange.
  const bool none_replied = verdict == AnswerVerdict::Silent || verdict == AnswerVerdict::Echo ||
                            verdict == AnswerVerdict::WrongSpeed;
  auto came_back = [&probe](ExchangeKind kind) {
    const std::vector<std::uint8_t> bytes = ReceivedOfKind(probe, kind);
    return bytes.empty() ? std::string("nothing came back") : "came back: " + HexBytes(bytes);
  };

  // An acknowledgement counts only when the verdict accepts the bytes as replies: an echoed byte
  // could happen to equal AckAccepted.
  const bool start_ok = !none_replied && answers.acknowledgement == AckAccepted;
  std::string start_detail = came_back(ExchangeKind::Start);
  if (answers.acknowledgement && !none_replied) {
    start_detail = (start_ok ? "acknowledged " : "answered ") + ByteToText(*answers.acknowledgement) +
                   (start_ok ? "" : " (refused)");
  }
  steps.push_back(Step("start-command", "the start command acknowledged",
                       start_ok ? StepOutcome::Pass : StepOutcome::Fail, start_detail));

  // Every query has to be answered; 2 of 3 fails the step even though page and address may be
  // known from the others.
  const bool cursor_ok = !none_replied && answers.page_address.answered == answers.page_address.sent;
  std::string cursor_detail = Count(answers.page_address);
  if (none_replied) {
    cursor_detail = came_back(ExchangeKind::PageAddress);
  } else if (answers.page) {
    // Only the page is tested before both are dereferenced, so the diagnosis has to set page and
    // address together. The same holds for status and data byte below.
    cursor_detail += ": page " + PageToText(*answers.page) + ", address " + ByteToText(*answers.address);
  }
  steps.push_back(Step("page-address", "page/address queries answered",
                       cursor_ok ? StepOutcome::Pass : StepOutcome::Fail, cursor_detail));

  // Answered queries are not enough: the status has to be one of the two valid values. Any other
  // fails the step although the detail may read "3 of 3 answered".
  const bool status_valid =
      answers.status && (*answers.status == StatusValidLow || *answers.status == StatusValidHigh);
  const bool data_ok = !none_replied && answers.data.answered == answers.data.sent && status_valid;
  std::string data_detail = Count(answers.data);
  if (none_replied) {
    data_detail = came_back(ExchangeKind::Data);
  } else if (answers.status) {
    data_detail += ": status " + ByteToText(*answers.status) + ", data " + ByteToText(*answers.data_byte);
  }
  steps.push_back(Step("data", "status/data queries answered",
                       data_ok ? StepOutcome::Pass : StepOutcome::Fail, data_detail));

  // Exactly three steps were pushed above, passed or failed, so these are the last three. A step
  // added to this function has to change the 3 as well.
  for (auto step = steps.end() - 3; step != steps.end(); ++step) {
    if (step->outcome == StepOutcome::Fail) {
      step->reason = answers.explanation.reason;
      step->remedy = answers.explanation.remedy;
      break;
    }
  }
}

// A check mark, a ballot cross and an en dash, each with its trailing space. The switch has no
// default, so compilers can warn when an outcome is added; the empty text covers values outside
// the enumeration.
const char* Mark(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Pass:
      return "\u2713 ";
    case StepOutcome::Fail:
      return "\u2717 ";
    case StepOutcome::NotApplicable:
      return "\u2013 ";
  }
  return "";
}

const char* OutcomeWord(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Pass:
      return "pass";
    case StepOutcome::Fail:
      return "fail";
    case StepOutcome::NotApplicable:
      return "not applicable";
  }
  return "";
}

void ValueOrNull(JsonWriter& json, std::string_view name, const std::optional<std::uint8_t>& value) {
  json.Key(name);
  if (value) {
    json.Number(*value);
  } else {
    json.Null();
  }
}

// Every key is written whether or not the adapter was asked: without a diagnosis the values and
// line errors are null and the counts come from a default ExchangeCount. Readers can therefore
// rely on the same shape for a failed opening.
void WriteJson(const PortCheckReport& report, std::ostream& out) {
  JsonWriter json(out);
  json.BeginObject();
  json.Member("schema", "korvane-check/1");
  json.Member("port", report.port);
  json.Member("device", report.device);
  json.Key("steps");
  json.BeginArray();
  for (const CheckStep& step : report.steps) {
    json.BeginObject();
    json.Member("name", step.id);
    json.Member("outcome", OutcomeWord(step.outcome));
    json.Member("detail", step.detail);
    json.TextOrNull("reason", step.reason);
    json.TextOrNull("remedy", step.remedy);
    json.EndObject();
  }
  json.EndArray();
  json.Member("verdict", report.Verdict());
  const std::optional<AnswerDiagnosis>& answers = report.answers;
  json.Key("values");
  json.BeginObject();
  ValueOrNull(json, "page", answers ? answers->page : std::nullopt);
  ValueOrNull(json, "address", answers ? answers->address : std::nullopt);
  ValueOrNull(json, "status", answers ? answers->status : std::nullopt);
  ValueOrNull(json, "data", answers ? answers->data_byte : std::nullopt);
  json.EndObject();
  json.Key("counts");
  json.BeginObject();
  const ExchangeCount none;
  for (const auto& [name, count] : {std::pair{"start-command", answers ? answers->start : none},
                                    std::pair{"page-address", answers ? answers->page_address : none},
                                    std::pair{"data", answers ? answers->data : none}}) {
    json.Key(name);
    json.BeginObject();
    json.Member("sent", count.sent);
    json.Member("answered", count.answered);
    json.EndObject();
  }
  json.EndObject();
  json.Key("line_errors");
  if (answers && answers->line_errors) {
    json.Number(*answers->line_errors);
  } else {
    json.Null();
  }
  json.EndObject();
}

void WriteText(const PortCheckReport& report, std::ostream& out) {
  // Only the first failure is explained. If modem-lines and start-command both fail, the text
  // gives the reason for modem-lines alone; the JSON carries both.
  bool explained = false;
  for (const CheckStep& step : report.steps) {
    out << Mark(step.outcome) << step.title << ": " << step.detail << "\n";
    if (step.outcome == StepOutcome::Fail && !explained) {
      explained = true;
      out << "    reason: " << step.reason << "\n";
      if (!step.remedy.empty()) {
        out << "    remedy: " << step.remedy << "\n";
      }
    }
  }
}

}  // namespace

// Without a diagnosis the token is "port-failed". An interrupted report would get it too, but
// PrintPortCheck returns before any JSON is written for one.
std::string PortCheckReport::Verdict() const {
  return answers ? AnswerVerdictToken(answers->verdict) : "port-failed";
}

std::string PortCheckReport::Values() const {
  auto shown = [](const std::optional<std::uint8_t>& value, bool page) {
    return value ? (page ? PageToText(*value) : ByteToText(*value)) : std::string("-");
  };
  // A default diagnosis stands in when there is none, so a report without answers reads "-" for
  // all four values instead of dereferencing an empty optional.
  const AnswerDiagnosis none;
  const AnswerDiagnosis& read = answers ? *answers : none;
  return "page " + shown(read.page, true) + ", address " + shown(read.address, false) + ", status " +
         shown(read.status, false) + ", data " + shown(read.data_byte, false);
}

// `open_failure` is filled on both early returns for a port that was not opened, but not on
// interruption, so this line is meaningful only for a check that was not interrupted.
std::string PortCheckReport::LastLine() const {
  if (!answers) {
    return "korvane-cli: " + open_failure;
  }
  if (AdapterAnswers()) {
    return "the adapter answers on " + device + ": " + Values();
  }
  return "korvane-cli: no answer on " + device + ": " + answers->explanation.reason;
}

PortCheckReport CheckPort(const std::string& port, const PortFacts& facts) {
  PortCheckReport report;
  report.port = port;
  if (!facts.device) {
    // Neither a port item nor a device: nothing is opened, and the reason is the one an open would give.
    platform::PortOpening unnamed;
    // The failure is left at its default value, and AddOpeningSteps and the explanation both work
    // from that.
    unnamed.device.shown = port;
    report.device = port;
    (void)AddOpeningSteps(unnamed, facts, report.steps);
    report.open_failure = platform::ExplainPortOpening(platform::ThisSystemConvention(), unnamed);
    return report;
  }
  // Has to live until the function returns: the steps below use the port through
  // AppState.PortHandle, and the explanation is read from the session as well.
  const LinkSession session(port);
  const platform::PortOpening& opening = session.Opening();
  report.device = opening.failure == OpenFailure::NotAPortName ? opening.device.shown : session.Device();
  if (!AddOpeningSteps(opening, facts, report.steps)) {
    report.open_failure = session.Explanation();
    return report;
  }
  // Reached only once the opening has passed all its steps. The results of these three are
  // recorded but not tested, because an adapter may answer in spite of them.
  report.steps.push_back(LineStep(AppState.PortHandle));
  report.steps.push_back(ModemLinesStep(AppState.PortHandle));
  report.steps.push_back(LowLatencyStep(opening.low_latency));
  const ProbeRecord probe = ProbeAdapter(AppState.PortHandle);
  // Tested before the diagnosis, since a probe cut short would look like missing replies. The
  // steps gathered so far stay in the report and `answers` stays empty.
  if (platform::InterruptionSignal() != 0) {
    report.interrupted = true;
    return report;
  }
  // The explanation has to be final before AddAdapterSteps runs, because that copies it into the
  // first failed step. The replacement for a vanished device changes the reason and remedy but not
  // the verdict.
  report.answers = DiagnoseAnswers(probe);
  if (LinkPortGone()) {
    // What did not come back was never going to: the device itself went away.
    report.answers->explanation = {"the port's device went away during the check: the adapter was unplugged",
                                   "plug it in again and check again"};
  }
  AddAdapterSteps(probe, *report.answers, report.steps);
  return report;
}

// Returns the process's exit status. Standard output is flushed before anything goes to the error
// stream, so that the two appear in order on a shared terminal.
int PrintPortCheck(const PortCheckReport& report, bool json, Console& console) {
  if (report.interrupted) {
    // With JSON asked for, an interrupted check writes nothing to standard output, so a reader
    // never takes a partial check for a full report.
    if (!json) {
      WriteText(report, console.out);
    }
    console.out.flush();
    console.err << "korvane-cli: interrupted: the adapter on " << report.device
                << " was not asked to the end\n";
    return ExitSignalBase + platform::InterruptionSignal();
  }
  if (json) {
    WriteJson(report, console.out);
  } else {
    WriteText(report, console.out);
  }
  // The closing line goes to standard output only in text form, which keeps JSON output a single
  // document. On failure it goes to the error stream in both forms.
  if (report.AdapterAnswers()) {
    if (!json) {
      console.out << report.LastLine() << "\n";
    }
    console.out.flush();
    return ExitOk;
  }
  console.out.flush();
  console.err << report.LastLine() << "\n";
  return ExitPort;
}

}  // namespace korvane::cli
