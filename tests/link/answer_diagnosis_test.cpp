// The diagnosis of what came back to a probe of the adapter: one row a case, borderline ones included.
#include "link/answer_diagnosis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds hand-built probe records to DiagnoseAnswers and checks the verdict, the wording, the
// counts of answered exchanges and the values taken from them. Small builders make single
// exchanges, Probe strings nine of them together in a fixed order, and some tests then alter one
// exchange by its index. A record pairs those exchanges with the line error counts from before and
// after the probe. No port is opened, so each case depends only on the bytes written here.
const Bytes kStart = {0xE1, 0xFF, 0x00, 0x1E};
const Bytes kPageQuery = {0x69, 0x65};
const Bytes kDataQuery = {0x6A, 0x65};

// Only a lone 0x01 marks the start as accepted. A refusal, 0x00, is not accepted here, yet the
// diagnosis still counts it as an answer, as the refused cases below expect.
ProbeExchange Start(Bytes received) {
  const bool accepted = received == Bytes{0x01};
  return {ExchangeKind::Start, kStart, std::move(received), accepted};
}
// A query answered as the protocol takes it: both replies came and nothing more.
ProbeExchange PageAddress(Bytes received) {
  // Without exactly two replies the exchange is recorded as having sent its first query byte only,
  // and as not accepted. This matters to the echo check, which compares what came back with what
  // was sent.
  const bool answered = received.size() == 2;
  return {ExchangeKind::PageAddress, answered ? kPageQuery : Bytes{0x69}, std::move(received), answered};
}
ProbeExchange Data(Bytes received) {
  // The status value plays no part here: a pair with status 0x00 is still an answered exchange,
  // and it is left to the diagnosis to call it a refusal.
  const bool answered = received.size() == 2;
  return {ExchangeKind::Data, answered ? kDataQuery : Bytes{0x6A}, std::move(received), answered};
}
// An echoed query brings back two bytes, as many as a real answer, so it is marked accepted. The
// echoed start command is not, since its four bytes are no acknowledgement.
ProbeExchange Echoed(ExchangeKind kind, const Bytes& sent) {
  return {kind, sent, sent, kind != ExchangeKind::Start};
}

// The probe the check makes: the start command, then four cursor queries and four data queries.
std::vector<ProbeExchange> Probe(Bytes ack, Bytes page_address, Bytes data, int page_answers = 4,
                                 int data_answers = 4) {
  // The start sits at index 0, page/address queries at 1, 3, 5 and 7, and data queries at 2, 4, 6
  // and 8. The tests that alter one exchange rely on this order. Queries beyond the given number
  // of answers get no bytes at all.
  std::vector<ProbeExchange> exchanges{Start(std::move(ack))};
  for (int i = 0; i < 4; ++i) {
    exchanges.push_back(PageAddress(i < page_answers ? page_address : Bytes{}));
    exchanges.push_back(Data(i < data_answers ? data : Bytes{}));
  }
  return exchanges;
}

// The leading true marks the counts as kept. A default record, written {} in the cases, has none,
// and then the diagnosis reports no line errors rather than zero.
platform::LineErrorCounts Errors(std::uint32_t framing, std::uint32_t parity = 0) {
  return {true, framing, parity, 0, 0};
}

// The record holds the exchanges, then the error counts before and after. An empty reason matches
// any text, so such a case checks only the verdict, the counts and the remedy.
struct Case {
  const char* name;
  ProbeRecord record;
  AnswerVerdict verdict;
  std::string reason;  // the reason starts with it
  ExchangeCount start, page_address, data;
};

TEST(AnswerDiagnosisTest, EachCaseIsToldFromWhatCameBack) {
  const Bytes ok = {0x01};
  const Bytes cursor = {0x02, 0xF0};
  const Bytes valid = {0xF0, 0x5A};
  std::vector<ProbeExchange> echoed{Echoed(ExchangeKind::Start, kStart)};
  for (int i = 0; i < 4; ++i) {
    echoed.push_back(Echoed(ExchangeKind::PageAddress, kPageQuery));
    echoed.push_back(Echoed(ExchangeKind::Data, kDataQuery));
  }
  // The echo is 4 bytes for the start and 2 for each of 8 queries, 20 in all; one more makes the
  // 21 in the expected reason. Replies owed are 1 + 8 * 2 = 17. Once it is no longer an exact
  // echo, the data pairs count as answers except the last, now three bytes long, which gives 4 and
  // 3. The page/address pairs still fail, because 0x69 is above page 0xF.
  std::vector<ProbeExchange> echo_and_one_more = echoed;
  echo_and_one_more.back().received.push_back(0x00);
  // Index 5 is the third page/address query. With 0xFE in front it holds three bytes, so 3 of 4
  // count as answered and 18 bytes stand against the 17 owed.
  std::vector<ProbeExchange> one_garbage_byte = Probe(ok, cursor, valid);
  one_garbage_byte[5].received.insert(one_garbage_byte[5].received.begin(), 0xFE);
  std::vector<ProbeExchange> garbage;
  // Starting from unanswered exchanges leaves each one not accepted. A data query that then holds
  // two bytes is still expected to count as unanswered.
  for (ProbeExchange exchange : Probe({}, {}, {}, 0, 0)) {
    exchange.received = {0x80, 0xF8};  // two bytes for every one the adapter sent at another speed
    garbage.push_back(exchange);
  }
  // Each pair is the number of exchanges made, then the number answered.
  const ExchangeCount all_start{1, 1}, all{4, 4}, none{4, 0}, no_start{1, 0};

  // Error counts matter by their growth: framing 3 to 9 and parity 0 to 1 make 7, while 3 to 3 is
  // silence. A fall from 5 to 1 means the counter restarted, so the 1 is used as it stands. New
  // errors do not spoil a probe whose replies are all right. Missing replies outrank a refusal: a
  // start refused with 0x00 while two page/address queries stay silent is SomeQueries, and Refused
  // needs every exchange answered.
  const Case cases[] = {
      {"everything answered",
       {Probe(ok, cursor, valid), {}, {}},
       AnswerVerdict::Answers,
       "the adapter answers",
       all_start,
       all,
       all},
      {"status $F1 is valid too",
       {Probe(ok, cursor, {0xF1, 0x00}), {}, {}},
       AnswerVerdict::Answers,
       "",
       all_start,
       all,
       all},
      {"framing errors with every reply right",
       {Probe(ok, cursor, valid), Errors(0), Errors(2)},
       AnswerVerdict::Answers,
       "",
       all_start,
       all,
       all},
      {"nothing at all",
       {Probe({}, {}, {}, 0, 0), Errors(3), Errors(3)},
       AnswerVerdict::Silent,
       "nothing came back",
       no_start,
       none,
       none},
      {"no bytes, but framing errors counted",
       {Probe({}, {}, {}, 0, 0), Errors(3), Errors(9, 1)},
       AnswerVerdict::WrongSpeed,
       "the adapter seems to send at another speed than 9600 baud, or the line is "
       "noisy: 7 framing or parity errors counted",
       no_start,
       none,
       none},
      {"error counts started anew are taken as they are",
       {Probe({}, {}, {}, 0, 0), Errors(5), Errors(1)},
       AnswerVerdict::WrongSpeed,
       "the adapter seems",
       no_start,
       none,
       none},
      {"exactly the bytes sent",
       {echoed, {}, {}},
       AnswerVerdict::Echo,
       "exactly the bytes sent came back",
       no_start,
       none,
       none},
      {"an echo plus one more byte is no echo",
       {echo_and_one_more, {}, {}},
       AnswerVerdict::WrongSpeed,
       "the adapter seems to send at another speed than 9600 baud, or the line is noisy: 21 bytes came back "
       "for 17 replies owed",
       no_start,
       none,
       {4, 3}},
      {"bytes of the wrong count everywhere",
       {garbage, {}, {}},
       AnswerVerdict::WrongSpeed,
       "the adapter seems to send at another speed",
       no_start,
       none,
       none},
      {"a single garbage byte among correct replies",
       {one_garbage_byte, {}, {}},
       AnswerVerdict::WrongSpeed,
       "the adapter seems to send at another speed than 9600 baud, or the line is noisy: 18 bytes came back "
       "for 17 replies owed",
       all_start,
       {4, 3},
       all},
      {"an acknowledgement that is neither $01 nor $00",
       {Probe({0x7F}, cursor, valid), {}, {}},
       AnswerVerdict::WrongSpeed,
       "the adapter seems",
       no_start,
       all,
       all},
      {"replies of the right count, but a page above $F",
       {Probe(ok, {0x12, 0xF0}, valid), {}, {}},
       AnswerVerdict::WrongSpeed,
       "the adapter seems to send at another speed than 9600 baud, or the line is noisy: what came back to 4 "
       "of "
       "9 exchanges fits no reply",
       all_start,
       none,
       all},
      {"cursor queries only",
       {Probe(ok, cursor, valid, 4, 0), {}, {}},
       AnswerVerdict::SomeQueries,
       "a loose contact or a weak adapter: the start command answered 1 of 1, page/address queries 4 of 4, "
       "data queries 0 of 4",
       all_start,
       all,
       none},
      {"one data query lost",
       {Probe(ok, cursor, valid, 4, 3), {}, {}},
       AnswerVerdict::SomeQueries,
       "a loose contact or a weak adapter: the start command answered 1 of 1, page/address queries 4 of 4, "
       "data queries 3 of 4",
       all_start,
       all,
       {4, 3}},
      {"the start command alone unanswered",
       {Probe({}, cursor, valid), {}, {}},
       AnswerVerdict::SomeQueries,
       "a loose contact or a weak adapter: the start command answered 0 of 1",
       no_start,
       all,
       all},
      {"a refusal with some queries silent is the loose contact",
       {Probe({0x00}, cursor, valid, 2, 4), {}, {}},
       AnswerVerdict::SomeQueries,
       "a loose contact",
       all_start,
       {4, 2},
       all},
      {"the start command refused",
       {Probe({0x00}, cursor, valid), {}, {}},
       AnswerVerdict::Refused,
       "the adapter answers, but refused the start command (acknowledgement $00, not $01): the device may be "
       "off or not ready",
       all_start,
       all,
       all},
      {"a status that is not $F0 or $F1",
       {Probe(ok, cursor, {0x00, 0x5A}), {}, {}},
       AnswerVerdict::Refused,
       "the adapter answers, but the device's status is $00, not $F0 or $F1: the device may be off or not "
       "ready, and data is read only with status $F0 or $F1",
       all_start,
       all,
       all},
      {"a status one off $F0",
       {Probe(ok, cursor, {0xEF, 0x5A}), {}, {}},
       AnswerVerdict::Refused,
       "the adapter answers, but the device's status is $EF",
       all_start,
       all,
       all},
  };
  for (const Case& c : cases) {
    const AnswerDiagnosis diagnosis = DiagnoseAnswers(c.record);
    EXPECT_EQ(diagnosis.verdict, c.verdict) << c.name << ": " << AnswerVerdictToken(diagnosis.verdict);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(diagnosis.explanation.reason.rfind(c.reason, 0), 0u)
        << c.name << ": " << diagnosis.explanation.reason;
    EXPECT_EQ(diagnosis.start, c.start) << c.name;
    EXPECT_EQ(diagnosis.page_address, c.page_address) << c.name;
    EXPECT_EQ(diagnosis.data, c.data) << c.name;
    // A remedy must be present for every verdict except Answers, where it must be empty.
    EXPECT_EQ(diagnosis.explanation.remedy.empty(), c.verdict == AnswerVerdict::Answers) << c.name;
  }
}

// The values of the last exchange of each kind that was answered, and nothing for a kind never answered.
TEST(AnswerDiagnosisTest, TheValuesAreThoseOfTheLastAnsweredExchanges) {
  std::vector<ProbeExchange> exchanges = Probe({0x01}, {0x02, 0xF0}, {0xF1, 0x5A});
  // Index 7 is the last page/address query, so its 0x03 and 0x10 must replace the 0x02 and 0xF0 of
  // the three before it.
  exchanges[7].received = {0x03, 0x10};
  ProbeRecord record{exchanges, {}, {}};
  AnswerDiagnosis diagnosis = DiagnoseAnswers(record);
  EXPECT_EQ(diagnosis.acknowledgement, std::optional<std::uint8_t>(0x01));
  EXPECT_EQ(diagnosis.page, std::optional<std::uint8_t>(0x03));
  EXPECT_EQ(diagnosis.address, std::optional<std::uint8_t>(0x10));
  EXPECT_EQ(diagnosis.status, std::optional<std::uint8_t>(0xF1));
  EXPECT_EQ(diagnosis.data_byte, std::optional<std::uint8_t>(0x5A));
  EXPECT_EQ(diagnosis.line_errors, std::nullopt) << "no count kept";

  // The data queries are silent here, so status and data must be empty even though the cursor was
  // read. Equal error counts before and after give 0, which is distinct from the empty value of a
  // record without counts.
  record = {Probe({0x01}, {0x02, 0xF0}, {}, 4, 0), Errors(1), Errors(1)};
  diagnosis = DiagnoseAnswers(record);
  EXPECT_EQ(diagnosis.status, std::nullopt);
  EXPECT_EQ(diagnosis.data_byte, std::nullopt);
  EXPECT_EQ(diagnosis.line_errors, std::optional<std::uint32_t>(0));
}

// The window's tool tip and the check's words for an adapter that does not answer are one text.
TEST(AnswerDiagnosisTest, SilenceIsExplainedWithTheCableThePowerAndThePort) {
  const AnswerExplanation silent = ExplainAnswerVerdict(AnswerVerdict::Silent);
  EXPECT_EQ(silent.Line(),
            "nothing came back from the adapter; check the cable, the adapter's power and that this is the "
            "adapter's port");
  // The same text must come from a full diagnosis of a silent probe as from the bare verdict, so
  // neither path may word it separately.
  EXPECT_EQ(DiagnoseAnswers({Probe({}, {}, {}, 0, 0), {}, {}}).explanation.Line(), silent.Line());
}

}  // namespace
}  // namespace korvane
