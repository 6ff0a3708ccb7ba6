// korvane-cli check: one port diagnosed end to end, read-only. Each step says what was checked and how it
// came out, the first failure why and what to do; the adapter is asked only what `read` asks it (the start
// command and queries), so nothing on the device is ever changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "link/answer_diagnosis.h"
#include "platform/serial/port_naming.h"
#include "platform/serial/port_survey.h"

namespace korvane::cli {

// What the check learns of a port before it opens it.
struct PortFacts {
  // What the name stands for now; nothing when it is no port name.
  std::optional<platform::PortDevice> device;
  // Why: "KORVANE_COM1 names it", "the first USB serial adapter listed", "named directly".
  std::string reason;
  // The system's listing of the port, when it lists it: the driver, the USB identity, who may open it and
  // who holds it.
  std::optional<platform::SurveyedPort> surveyed;
};

// The facts of the port `port` names, from this system now: the port item rules for COM1 and COM2 (with
// KORVANE_COM1/KORVANE_COM2 and the system's listing), the device named directly otherwise, and the survey of
// the system's ports. Opens nothing.
PortFacts GatherPortFacts(const std::string& port);

enum class StepOutcome { Pass, Fail, NotApplicable };

struct CheckStep {
  std::string id;     // stable, for scripts: "name", "device", "permission", "not-held", "line",
                      // "modem-lines", "low-latency", "start-command", "page-address", "data"
  std::string title;  // "the name resolves"
  StepOutcome outcome = StepOutcome::Pass;
  std::string detail;  // what was found: "COM1 = /dev/ttyUSB0 (the first USB serial adapter listed)"
  // A failure's reason and what to do; empty otherwise.
  std::string reason;
  std::string remedy;
};

struct PortCheckReport {
  std::string port;    // as given: "COM1", "/dev/ttyUSB0"
  std::string device;  // as messages name it: "COM1 = /dev/ttyUSB0"
  // In the order run; the steps after a failure that makes them meaningless are not run and not listed.
  std::vector<CheckStep> steps;
  // Nothing when the port did not open and the adapter was never asked.
  std::optional<AnswerDiagnosis> answers;
  // The one line that ends the output when the port did not open: the reason as the other commands give it.
  std::string open_failure;
  // Ctrl-C (or another stop signal) came while the adapter was asked: no verdict.
  bool interrupted = false;

  bool AdapterAnswers() const { return answers && answers->verdict == AnswerVerdict::Answers; }
  // answers' token, or "port-failed".
  std::string Verdict() const;
  // "page $2, address $F0, status $F0, data $5A": the values read, each as "-" when not read.
  std::string Values() const;
  // The output's last line: "the adapter answers on COM1 = /dev/ttyUSB0: page $2, ..." or
  // "korvane-cli: no answer on COM1 = /dev/ttyUSB0: <reason>".
  std::string LastLine() const;
};

// How many times each query is sent: enough that an adapter answering some of them shows the counts.
inline constexpr int kQueriesOfEachKind = 4;

// Opens `port` as every command does, checks each step in order and asks the adapter: the start command
// once, then kQueriesOfEachKind cursor queries and as many data queries, taking turns. Closes the port.
PortCheckReport CheckPort(const std::string& port, const PortFacts& facts);

// Writes the report: as text, one line a step starting "✓ ", "✗ " or "– " and the first failure's reason and
// remedy indented below it, or with `json` as one document (schema "korvane-check/1"). The last line goes
// to standard output when the adapter answers, and otherwise to standard error as every command's failure
// does, after standard output is flushed, so that on a terminal it is still the last line shown. Returns
// the exit status: ExitOk when the adapter answers, ExitPort otherwise, 128 + the signal when interrupted
// (the steps before the adapter's are written, no document).
int PrintPortCheck(const PortCheckReport& report, bool json, Console& console);

}  // namespace korvane::cli
