#include "link/answer_diagnosis.h"

#include <algorithm>

#include "common/cell.h"
#include "link/protocol.h"
#include "platform/text/text_conversion.h"

namespace korvane {

namespace {

// The replies an exchange owes: one acknowledgement for a command frame, one reply a byte for a query.
// Nothing is owed for what did not go out.
std::size_t Owed(const ProbeExchange& exchange) {
  if (exchange.sent.empty()) {
    return 0;
  }
  return exchange.kind == ExchangeKind::Start ? 1 : exchange.sent.size();
}

// A reply of the right count that the protocol could take: for the start command an acknowledgement that
// accepts (0x01) or refuses (0x00); for a query the replies its bytes owed.
bool RepliedCleanly(const ProbeExchange& exchange) {
  const std::size_t owed = Owed(exchange);
  if (owed == 0 || exchange.received.size() != owed) {
    return false;
  }
  if (exchange.kind == ExchangeKind::Start) {
    return exchange.received.front() == AckAccepted || exchange.received.front() == 0x00;
  }
  // A query owes two replies; one that answered only its first byte is cut short. The device has no page
  // above HighestPage: a cursor reply that names one is no reply.
  return exchange.answered &&
         (exchange.kind != ExchangeKind::PageAddress || exchange.received[0] <= HighestPage);
}

std::optional<std::uint32_t> ErrorsDuring(const ProbeRecord& record) {
  const platform::LineErrorCounts& after = record.errors_after;
  if (!after.known) {
    return std::nullopt;
  }
  const platform::LineErrorCounts& before = record.errors_before;
  const std::uint32_t counted = after.framing + after.parity;
  // Counts that went down were started anew (Windows counts since the last reading): what is read after is
  // all there is.
  if (!before.known || after.framing < before.framing || after.parity < before.parity) {
    return counted;
  }
  return counted - (before.framing + before.parity);
}

std::string Of(const ExchangeCount& count) {
  return std::to_string(count.answered) + " of " + std::to_string(count.sent);
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string AnswerExplanation::Line() const {
  return remedy.empty() ? reason : reason + "; " + remedy;
}

AnswerExplanation ExplainAnswerVerdict(AnswerVerdict verdict) {
  switch (verdict) {
    case AnswerVerdict::Answers:
      return {"the adapter answers", ""};
    case AnswerVerdict::Silent:
      return {"nothing came back from the adapter",
              "check the cable, the adapter's power and that this is the adapter's port"};
    case AnswerVerdict::Echo:
      return {
          "exactly the bytes sent came back and nothing else: an echoing cable or a loop-back plug",
          "connect the adapter itself, and check that the cable does not join its send and receive lines"};
    case AnswerVerdict::WrongSpeed:
      return {"the adapter seems to send at another speed than 9600 baud, or the line is noisy",
              "check that the adapter talks at 9600 baud, 8 data bits, no parity, 1 stop bit, and that the "
              "cable and its plugs are sound"};
    case AnswerVerdict::SomeQueries:
      return {"a loose contact or a weak adapter: some exchanges were answered and others not",
              "check the plugs and the cable, and the adapter's power supply"};
    case AnswerVerdict::Refused:
      return {"the adapter answers, but the device is not ready: it may be off or busy",
              "switch the device on and let it finish starting, then check again"};
  }
  return {};
}

const char* AnswerVerdictToken(AnswerVerdict verdict) {
  switch (verdict) {
    case AnswerVerdict::Answers:
      return "answers";
    case AnswerVerdict::Silent:
      return "silent";
    case AnswerVerdict::Echo:
      return "echo";
    case AnswerVerdict::WrongSpeed:
      return "wrong-speed";
    case AnswerVerdict::SomeQueries:
      return "some-queries";
    case AnswerVerdict::Refused:
      return "refused";
  }
  return "";
}

AnswerDiagnosis DiagnoseAnswers(const ProbeRecord& record) {
  AnswerDiagnosis diagnosis;
  diagnosis.line_errors = ErrorsDuring(record);
  const std::uint32_t errors = diagnosis.line_errors.value_or(0);

  std::size_t received = 0;
  std::size_t owed = 0;
  bool all_echoed = !record.exchanges.empty();
  bool all_replied = !record.exchanges.empty();
  std::size_t unfit = 0;  // exchanges that got bytes, but not the reply they owed
  for (const ProbeExchange& exchange : record.exchanges) {
    ExchangeCount& count = exchange.kind == ExchangeKind::Start         ? diagnosis.start
                           : exchange.kind == ExchangeKind::PageAddress ? diagnosis.page_address
                                                                        : diagnosis.data;
    ++count.sent;
    received += exchange.received.size();
    owed += Owed(exchange);
    all_echoed = all_echoed && !exchange.sent.empty() && exchange.received == exchange.sent;
    const bool replied = RepliedCleanly(exchange);
    all_replied = all_replied && replied;
    if (!replied && !exchange.received.empty()) {
      ++unfit;
    }
    if (!replied) {
      continue;
    }
    ++count.answered;
    const std::vector<std::uint8_t>& bytes = exchange.received;
    switch (exchange.kind) {
      case ExchangeKind::Start:
        diagnosis.acknowledgement = bytes[0];
        break;
      case ExchangeKind::PageAddress:
        diagnosis.page = bytes[0];
        diagnosis.address = bytes[1];
        break;
      case ExchangeKind::Data:
        diagnosis.status = bytes[0];
        diagnosis.data_byte = bytes[1];
        break;
    }
  }

  AnswerVerdict verdict = AnswerVerdict::Answers;
  std::string evidence;  // what the verdict rests on, added to its reason
  const bool refused_start = diagnosis.acknowledgement && *diagnosis.acknowledgement != AckAccepted;
  const bool refused_status =
      diagnosis.status && *diagnosis.status != StatusValidLow && *diagnosis.status != StatusValidHigh;
  if (received == 0) {
    // Bytes at another speed can be lost whole to framing errors: the count is then the only trace of them.
    verdict = errors > 0 ? AnswerVerdict::WrongSpeed : AnswerVerdict::Silent;
  } else if (all_echoed && errors == 0) {
    verdict = AnswerVerdict::Echo;
  } else if (all_replied && !refused_start && !refused_status) {
    verdict = AnswerVerdict::Answers;
  } else if (unfit > 0 || errors > 0) {
    verdict = AnswerVerdict::WrongSpeed;
  } else if (!all_replied) {
    verdict = AnswerVerdict::SomeQueries;
  } else {
    verdict = AnswerVerdict::Refused;
  }

  diagnosis.verdict = verdict;
  if (verdict == AnswerVerdict::Echo || verdict == AnswerVerdict::WrongSpeed) {
    // What came back is no reply: its bytes are not values, and an echo answers nothing.
    diagnosis.acknowledgement = diagnosis.page = diagnosis.address = diagnosis.status = diagnosis.data_byte =
        std::nullopt;
  }
  if (verdict == AnswerVerdict::Echo) {
    diagnosis.start.answered = diagnosis.page_address.answered = diagnosis.data.answered = 0;
  }
  diagnosis.explanation = ExplainAnswerVerdict(verdict);
  AnswerExplanation& explanation = diagnosis.explanation;
  switch (verdict) {
    case AnswerVerdict::Answers:
    case AnswerVerdict::Silent:
    case AnswerVerdict::Echo:
      break;
    case AnswerVerdict::WrongSpeed:
      if (errors > 0) {
        evidence = Plural(errors, "framing or parity error", "framing or parity errors") + " counted";
      }
      if (received != 0 && received != owed) {
        evidence += (evidence.empty() ? "" : ", ") + Plural(received, "byte", "bytes") + " came back for " +
                    Plural(owed, "reply", "replies") + " owed";
      } else if (unfit > 0) {
        evidence += (evidence.empty() ? "" : ", ") + std::string("what came back to ") +
                    std::to_string(unfit) + " of " +
                    Plural(record.exchanges.size(), "exchange", "exchanges") + " fits no reply";
      }
      explanation.reason += ": " + evidence;
      break;
    case AnswerVerdict::SomeQueries:
      explanation.reason = "a loose contact or a weak adapter: the start command answered " +
                           Of(diagnosis.start) + ", page/address queries " + Of(diagnosis.page_address) +
                           ", data queries " + Of(diagnosis.data);
      break;
    case AnswerVerdict::Refused:
      if (refused_start) {
        explanation.reason = "the adapter answers, but refused the start command (acknowledgement " +
                             ByteToText(*diagnosis.acknowledgement) +
                             ", not $01): the device may be off or not ready";
      } else {
        explanation.reason = "the adapter answers, but the device's status is " +
                             ByteToText(*diagnosis.status) +
                             ", not $F0 or $F1: the device may be off or not ready, and data is read only "
                             "with status $F0 or $F1";
      }
      break;
  }
  return diagnosis;
}

}  // namespace korvane
