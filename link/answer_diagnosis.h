// Why an adapter does or does not answer, told from what came back to a probe of it: the exchanges made (the
// start command, cursor queries, data queries), every byte that came back during each, and the receive errors
// the driver counted meanwhile. Pure: it only judges what it is given. korvane-cli check prints it; the
// window's tool tip says the same in the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/line_readback.h"

namespace korvane {

enum class ExchangeKind {
  Start,        // the start command frame, answered by an acknowledgement
  PageAddress,  // the cursor query: page, then address
  Data,         // the data query: status, then the data byte
};

struct ProbeExchange {
  ExchangeKind kind = ExchangeKind::Start;
  std::vector<std::uint8_t> sent;
  // Every byte that came back from the exchange's start to the next one's, in order, the ones the link
  // dropped unread included.
  std::vector<std::uint8_t> received;
  // Whether the protocol took it as answered: acknowledged 0x01, or both replies of a query.
  bool answered = false;
};

struct ProbeRecord {
  std::vector<ProbeExchange> exchanges;
  // The receive errors the driver had counted before the first exchange and after the last.
  platform::LineErrorCounts errors_before;
  platform::LineErrorCounts errors_after;
};

enum class AnswerVerdict {
  Answers,      // everything answered: acknowledged 0x01, status 0xF0 or 0xF1
  Silent,       // nothing at all came back
  Echo,         // exactly the bytes sent came back, and nothing else
  WrongSpeed,   // bytes that are neither an echo nor replies of the right count, or framing/parity errors
  SomeQueries,  // replies to some exchanges and nothing to others
  Refused,      // replies, but the start command refused (0x00) or a status other than 0xF0/0xF1
};

// What a verdict means for the person at the port, in plain words: the reason, and what to do about it.
struct AnswerExplanation {
  std::string reason;
  std::string remedy;
  // "reason; remedy", one line for a tool tip or a message.
  std::string Line() const;
};

// The verdict's explanation in general terms (SomeQueries without its counts). The window's tool tip for an
// adapter that does not answer is ExplainAnswerVerdict(AnswerVerdict::Silent).
AnswerExplanation ExplainAnswerVerdict(AnswerVerdict verdict);

// The verdict as a stable lower-case word for scripts: "answers", "silent", "echo", "wrong-speed",
// "some-queries", "refused".
const char* AnswerVerdictToken(AnswerVerdict verdict);

// How many exchanges of one kind were made, and how many got a reply of the right count.
struct ExchangeCount {
  int sent = 0;
  int answered = 0;
  bool operator==(const ExchangeCount&) const = default;
};

struct AnswerDiagnosis {
  AnswerVerdict verdict = AnswerVerdict::Silent;
  // Said for every verdict but Answers; SomeQueries names the counts.
  AnswerExplanation explanation;
  // An echo counts as no answer.
  ExchangeCount start, page_address, data;
  // The values of the last exchange of each kind that got a reply of the right count; none for an echo or
  // bytes at another speed, which are no values.
  std::optional<std::uint8_t> acknowledgement, page, address, status, data_byte;
  // Framing and parity errors the driver counted during the probe; nothing when it keeps no count.
  std::optional<std::uint32_t> line_errors;
};

AnswerDiagnosis DiagnoseAnswers(const ProbeRecord& record);

}  // namespace korvane
