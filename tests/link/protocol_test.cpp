/*
 * Runs the link's command frames and two-step queries against a scripted adapter and a fake clock.
 * The fixture opens the link on the fake port; a test then scripts replies with Answer, or puts
 * its own function in port.peer, runs an exchange and checks the result flag, the bytes written
 * and the times they went out. AppState is global and is reset before the link opens, since
 * ReadAll stores what it reads there. The later tests mix in late, stray and surplus bytes, which
 * must either be dropped before the next exchange or make the current one fail.
 */
#include "link/protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "link/serial_link.h"
#include "tests/support/fake_serial_system.h"

namespace korvane {
namespace {

using testing::FakeSerialSystem;
using Bytes = std::vector<std::uint8_t>;

// An adapter that answers each byte the tool sends with the next scripted reply; std::nullopt answers
// nothing.
class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppState = TAppState{};
    auto component = std::make_unique<platform::TCommPortDriver>();
    ASSERT_TRUE(OpenLink(0, component));
    // The index moves on even when the entry is std::nullopt, so entry n always belongs to sent
    // byte n. Bytes sent after the script has run out get no answer.
    port.peer = [this](std::uint8_t, FakeSerialSystem& fake) {
      if (next_reply_ < replies_.size()) {
        const std::optional<std::uint8_t> reply = replies_[next_reply_++];
        if (reply)
          fake.Deliver(*reply, fake.now + reply_delay_);
      }
    };
  }

  // Scripts the replies to the bytes that follow; bytes of a frame before its last get std::nullopt.
  void Answer(std::vector<std::optional<std::uint8_t>> replies, std::uint32_t delay = 2) {
    replies_ = std::move(replies);
    next_reply_ = 0;
    reply_delay_ = delay;
    // Empties only the record of sent bytes. Replies still on their way from an earlier script
    // stay in the fake port, and the tests of late bytes depend on that.
    port.written.clear();
  }

  // One entry for each of the four bytes of a frame, so that only the check byte, sent last, can
  // draw an answer.
  static std::vector<std::optional<std::uint8_t>> FrameAnsweredWith(std::optional<std::uint8_t> ack) {
    return {std::nullopt, std::nullopt, std::nullopt, ack};
  }

  FakeSerialSystem port;

 private:
  std::vector<std::optional<std::uint8_t>> replies_;
  std::size_t next_reply_ = 0;
  std::uint32_t reply_delay_ = 2;
};

struct FrameCase {
  const char* name;
  std::uint16_t word;
  // The last byte is the exclusive or of the three before it. For PageDown, 0xE1 ^ 0xFF = 0x1E and
  // 0x1E ^ 0x65 = 0x7B.
  Bytes frame;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameCase.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandFrameTest : public ProtocolTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(CommandFrameTest, GoesOutWithItsCheckByteAndByteGaps) {
  Answer(FrameAnsweredWith(0x01));
  const std::uint32_t call_started = port.now;
  bool ok = false;
  SendCommand(CommandCode, GetParam().word, ok);

  EXPECT_TRUE(ok);
  EXPECT_EQ(port.WrittenBytes(), GetParam().frame);
  // Ends the test if the count is wrong, because the next line reads written[0].
  ASSERT_EQ(port.written.size(), 4u);
  EXPECT_EQ(port.written[0].at, call_started) << "no pause before the first byte";
  for (std::size_t i = 1; i < port.written.size(); ++i) {
    EXPECT_GT(port.written[i].at - port.written[i - 1].at, ByteGapMs) << "pause before byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandWord, CommandFrameTest,
                         ::testing::Values(FrameCase{"Start", CmdStart, {0xE1, 0xFF, 0x00, 0x1E}},
                                           FrameCase{"PageDown", CmdPageDown, {0xE1, 0xFF, 0x65, 0x7B}},
                                           FrameCase{"PageUp", CmdPageUp, {0xE1, 0xFF, 0x67, 0x79}},
                                           FrameCase{"AddrDown", CmdAddrDown, {0xE1, 0xFF, 0x36, 0x28}},
                                           FrameCase{"AddrUp", CmdAddrUp, {0xE1, 0xFF, 0x38, 0x26}},
                                           FrameCase{"DataUp", CmdDataUp, {0xE1, 0xFF, 0x34, 0x2A}},
                                           FrameCase{"DataDown", CmdDataDown, {0xE1, 0xFF, 0x30, 0x2E}},
                                           FrameCase{"Store", CmdStore, {0xE1, 0xFF, 0x32, 0x2C}}),
                         [](const auto& frame_case) { return std::string(frame_case.param.name); });

TEST_F(ProtocolTest, OnlyTheAcknowledgementOneCountsAsAccepted) {
  const std::optional<std::uint8_t> acks[] = {0x00, 0x02, 0xFF, 0x81, std::nullopt};
  for (const auto& ack : acks) {
    Answer(FrameAnsweredWith(ack));
    // Goes in as true so that SendCommand has to clear it itself. 0x81 differs from 0x01 in its
    // top bit alone, which shows that the whole byte is compared.
    bool ok = true;
    SendCommand(CommandCode, CmdStart, ok);
    EXPECT_FALSE(ok) << "acknowledgement " << (ack ? int(*ack) : -1);
  }
}

TEST_F(ProtocolTest, UnansweredFrameReturnsOnceTheWindowHasPassed) {
  Answer(FrameAnsweredWith(std::nullopt));
  bool ok = true;
  SendCommand(CommandCode, CmdPageUp, ok);
  EXPECT_FALSE(ok);
  // Measured from the last byte sent, not from the call, so the pauses inside the frame do not
  // count. The few milliseconds allowed above the window cover the counter readings, which move
  // the fake clock on.
  const std::uint32_t after_last_byte = port.now - port.written.back().at;
  EXPECT_GT(after_last_byte, ReplyTimeoutMs);
  EXPECT_LT(after_last_byte, ReplyTimeoutMs + 5);
}

TEST_F(ProtocolTest, CodesWithTheTopBitSetAreRefusedWithNothingSent) {
  for (const std::uint8_t code : Bytes{0x80, 0xE1, 0xFF}) {
    // A query that went out after all would draw two replies and return 0x0101 instead of 0.
    Answer({0x01, 0x01, 0x01, 0x01});
    const std::uint32_t before = port.now;
    bool ok = true;
    SendCommand(code, CmdStart, ok);
    EXPECT_FALSE(ok);
    // SendCommand has just cleared the flag. Without this the check below would pass even if
    // QueryWord left it alone.
    ok = true;
    EXPECT_EQ(QueryWord(code, ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(port.written.empty()) << "code " << int(code);
    EXPECT_EQ(port.now, before) << "a refused code returns at once";
  }
}

TEST_F(ProtocolTest, QueryWordTakesTheFirstReplyAsItsLowByte) {
  Answer({0x03, 0x1A});
  bool ok = false;
  // The second reply becomes the high byte: 0x1A << 8 | 0x03 = 0x1A03. The page is therefore the
  // low byte of this word and the address the high one.
  EXPECT_EQ(QueryWord(QueryPageAddr, ok), 0x1A03);
  EXPECT_TRUE(ok);
  EXPECT_EQ(port.WrittenBytes(), (Bytes{QueryPageAddr, QueryNext}));
  EXPECT_GT(port.written[1].at - port.written[0].at, ByteGapMs);
}

TEST_F(ProtocolTest, MissingRepliesFailTheQuery) {
  struct Case {
    std::vector<std::optional<std::uint8_t>> replies;
    Bytes sent;
  };
  const Case cases[] = {
      {{std::nullopt}, {QueryPageAddr}},                   // no first reply: QueryNext is not sent
      {{0x03, std::nullopt}, {QueryPageAddr, QueryNext}},  // no second reply: the first is dropped
  };
  for (const Case& c : cases) {
    Answer(c.replies);
    bool ok = true;
    // Two replies of 0x00 would give the same word, so only ok tells a failed query from a zero
    // result.
    EXPECT_EQ(QueryWord(QueryPageAddr, ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(port.WrittenBytes(), c.sent);
  }
}

TEST_F(ProtocolTest, FailedReadsLeaveTheirOutParametersAlone) {
  std::uint8_t page = 0x07, addr = 0x77, data = 0x55, status = 0x66;
  // Half an answer: page would turn into 0x03 here if ReadPageAddr stored bytes as they came.
  Answer({0x03, std::nullopt});
  EXPECT_FALSE(ReadPageAddr(page, addr));
  Answer({std::nullopt});
  EXPECT_FALSE(ReadData(data, status));
  EXPECT_EQ(page, 0x07);
  EXPECT_EQ(addr, 0x77);
  EXPECT_EQ(data, 0x55);
  EXPECT_EQ(status, 0x66);
}

TEST_F(ProtocolTest, ReadDataStoresBothBytesAndAcceptsOnlyTheValidStatuses) {
  struct Case {
    std::uint8_t status;
    bool valid;
  };
  for (const Case c : {Case{0xF0, true}, Case{0xF1, true}, Case{0x00, false}, Case{0xF2, false},
                       Case{0xEF, false}, Case{0xFF, false}}) {
    // The status is the first reply and the data the second, the reverse of ReadData's parameters.
    // 0xEF and 0xF2 lie just outside the two accepted values.
    Answer({c.status, 0x42});
    std::uint8_t data = 0, status = 0;
    // A refused status returns false but fills both parameters, while a missing reply returns
    // false and leaves them as they were.
    EXPECT_EQ(ReadData(data, status), c.valid) << "status " << int(c.status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(data, 0x42);
    EXPECT_EQ(port.WrittenBytes(), (Bytes{QueryData, QueryNext}));
  }
}

TEST_F(ProtocolTest, ReadAllWorkedExample) {
  Answer({0x03, 0x1A, 0xF0, 0x80});
  std::string page, addr, data;
  EXPECT_TRUE(ReadAll(page, addr, data));
  EXPECT_EQ(port.WrittenBytes(), (Bytes{QueryPageAddr, QueryNext, QueryData, QueryNext}));
  EXPECT_EQ(AppState.ActualPage, 0x03);
  EXPECT_EQ(AppState.ActualAddr, 0x1A);
  EXPECT_EQ(AppState.DataStatus, 0xF0);
  EXPECT_EQ(AppState.ActualData, 0x80);
  // The page is written with no leading zero, so 0x03 gives $3, while an address has two digits,
  // as $00 in the failure cases below shows.
  EXPECT_EQ(page, "$3");
  EXPECT_EQ(addr, "$1A");
  EXPECT_EQ(data, "$80");
}

TEST_F(ProtocolTest, ReadAllFailures) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::uint8_t>> replies;
    Bytes sent;
    const char* page;
    const char* addr;
  };
  // A bare $ stands for a value that was not obtained. Page and address come from one query, so a
  // missing second reply blanks both although 0x03 had arrived. A refused status blanks the data
  // text even though the byte 0x99 was read.
  const Case cases[] = {
      {"page query unanswered", {0x03, std::nullopt}, {QueryPageAddr, QueryNext}, "$", "$"},
      {"data query unanswered",
       {0x03, 0x1A, std::nullopt},
       {QueryPageAddr, QueryNext, QueryData},
       "$3",
       "$1A"},
      {"refused status",
       {0x10, 0x00, 0x00, 0x99},
       {QueryPageAddr, QueryNext, QueryData, QueryNext},
       "$10",
       "$00"},
  };
  for (const Case& c : cases) {
    Answer(c.replies);
    std::string page = "old", addr = "old", data = "old";
    EXPECT_FALSE(ReadAll(page, addr, data)) << c.what;
    EXPECT_EQ(port.WrittenBytes(), c.sent) << c.what;
    EXPECT_EQ(page, c.page) << c.what;
    EXPECT_EQ(addr, c.addr) << c.what;
    EXPECT_EQ(data, "$") << c.what;
  }
  // AppState is not reset between the cases, so these lines see what the last one left, status
  // 0x00 and data 0x99. The refused status has to stay last in the table.
  EXPECT_EQ(AppState.DataStatus, 0x00) << "a refused status is stored all the same";
  EXPECT_EQ(AppState.ActualData, 0x99);
}

TEST_F(ProtocolTest, LateAcknowledgementDoesNotPassForTheNextQuerysReply) {
  // The acknowledgement of the frame comes 250 ms after its last byte, after the reply window.
  Answer(FrameAnsweredWith(0x01), 250);
  bool ok = true;
  SendCommand(CommandCode, CmdPageUp, ok);
  EXPECT_FALSE(ok);
  port.now += 100;  // the next poll tick

  // The late 0x01 is now waiting in the port. Taken as the first reply, it would give page 0x01
  // and push the true page, 0x02, into the address.
  Answer({0x02, 0xF0});
  std::uint8_t page = 0, addr = 0;
  ASSERT_TRUE(ReadPageAddr(page, addr));
  EXPECT_EQ(page, 0x02);
  EXPECT_EQ(addr, 0xF0);
}

TEST_F(ProtocolTest, LateQueryReplyDoesNotPassForTheNextFramesAcknowledgement) {
  Answer({std::nullopt, std::nullopt});
  // Queued apart from the script, which stays silent. The query gives up before 230 ms have
  // passed, and the 100 ms added below let the byte arrive before the frame goes out.
  port.Deliver(0x01, port.now + 230);  // a first reply that came too late
  bool ok = true;
  QueryWord(QueryData, ok);
  EXPECT_FALSE(ok);
  port.now += 100;

  Answer(FrameAnsweredWith(std::nullopt));
  SendCommand(CommandCode, CmdStart, ok);
  EXPECT_FALSE(ok) << "the stale 0x01 must not count as the acknowledgement";
}

// A stray byte among the replies shifts them: the exchange cannot tell which bytes are its replies, so it
// fails rather than hand on a page, address or data byte that may belong to something else.
TEST_F(ProtocolTest, MoreBytesThanRepliesFailTheExchange) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> replies;  // what the adapter sends after each byte of the tool
  };
  const Case queries[] = {
      {"stray byte before the second reply", {{0x0C}, {0xBB, 0xB8}}},
      {"stray byte before the first reply", {{0xBB, 0x0C}, {0xB8}}},
      {"extra byte after the second reply", {{0x0C}, {0xB8, 0x00}}},
  };
  for (const Case& c : queries) {
    std::size_t next = 0;
    // Sent byte n draws the whole list n. The function refers to next and c, which end with the
    // loop body, so port.peer must be replaced before anything more is written.
    port.peer = [&](std::uint8_t, FakeSerialSystem& fake) {
      if (next < c.replies.size()) {
        for (const std::uint8_t byte : c.replies[next])
          fake.Deliver(byte, fake.now + 1);
      }
      ++next;
    };
    std::uint8_t page = 0x77, addr = 0x77;
    // In the first case, taking the bytes as they came would give page 0x0C and address 0xBB, a
    // believable pair, although the real address is 0xB8.
    EXPECT_FALSE(ReadPageAddr(page, addr)) << c.what;
    EXPECT_EQ(page, 0x77) << c.what;
    EXPECT_EQ(addr, 0x77) << c.what;
  }

  // A late byte from an earlier exchange that comes while the query pauses before QueryNext.
  port.peer = [&](std::uint8_t, FakeSerialSystem& fake) {
    fake.Deliver(0x0F, fake.now + 1);
    fake.Deliver(0x0F, fake.now + 5);
  };
  port.written.clear();
  bool query_ok = true;
  EXPECT_EQ(QueryWord(QueryPageAddr, query_ok), 0u);
  EXPECT_FALSE(query_ok);
  EXPECT_EQ(port.WrittenBytes(), (Bytes{QueryPageAddr}))
      << "QueryNext is not sent after a byte nobody asked for";

  std::size_t frame_bytes = 0;
  port.peer = [&](std::uint8_t, FakeSerialSystem& fake) {
    // Counting to four puts both answers after the check byte. The first alone would have been a
    // good acknowledgement.
    if (++frame_bytes == 4) {
      fake.Deliver(0x01, fake.now + 1);
      fake.Deliver(0x01, fake.now + 1);
    }
  };
  bool ok = true;
  SendCommand(CommandCode, CmdStart, ok);
  EXPECT_FALSE(ok) << "an acknowledgement followed by another byte";
}

// The adapter answers a frame only once it is whole, so a byte that comes while the frame is going out is
// someone else's. Taken as the acknowledgement, a stray 0x01 would pass a refused frame as accepted.
TEST_F(ProtocolTest, ByteInAnyPauseOfAFrameMeansNotAcknowledged) {
  const Bytes start_frame{0xE1, 0xFF, 0x00, 0x1E};
  // Answer sets the script but not port.peer, so the fixture's function is kept here and put back
  // for the last frame.
  const FakeSerialSystem::Peer scripted_adapter = port.peer;
  for (const std::uint8_t answer : {AckAccepted, std::uint8_t{0x00}}) {
    for (std::size_t pause = 0; pause < 3; ++pause) {
      SCOPED_TRACE("adapter answers " + std::to_string(answer) + ", stray 0x01 in pause " +
                   std::to_string(pause + 1));
      std::size_t sent = 0;
      port.peer = [&](std::uint8_t, FakeSerialSystem& fake) {
        // sent does not count the current byte yet, so pause 0 follows the first byte, and a count
        // of 3 means the check byte is going out.
        if (sent == pause)
          fake.Deliver(AckAccepted, fake.now + 3);  // well inside the pause that follows this byte
        if (sent == 3)
          fake.Deliver(answer, fake.now + 5);  // a few ms after the check byte, as on a 9600-baud line
        ++sent;
      };
      port.written.clear();
      bool ok = true;
      SendCommand(CommandCode, CmdStart, ok);
      // Holds also in the runs where the adapter does answer 0x01, since nothing tells its answer
      // from the stray byte.
      EXPECT_FALSE(ok);
      EXPECT_EQ(port.WrittenBytes(), start_frame) << "the frame still goes out whole";
      port.now += 280;  // the next tick
    }
  }
  // The adapter's own answer to the spoilt frame does not spoil the next one.
  port.peer = scripted_adapter;
  Answer(FrameAnsweredWith(AckAccepted));
  bool ok = false;
  SendCommand(CommandCode, CmdStart, ok);
  EXPECT_TRUE(ok);
}

TEST(NoPortTest, EveryExchangeFailsAfterItsWindows) {
  FakeSerialSystem port;
  port.unavailable_ports = {"Com1"};
  AppState = TAppState{};
  auto component = std::make_unique<platform::TCommPortDriver>();
  ASSERT_FALSE(OpenLink(0, component));

  std::string page, addr, data;
  std::uint32_t start = port.now;
  EXPECT_FALSE(ReadAll(page, addr, data));
  EXPECT_GT(port.now - start, ReplyTimeoutMs);
  EXPECT_LT(port.now - start, 2 * ReplyTimeoutMs) << "one window: the data query is not sent";

  start = port.now;
  bool ok = true;
  SendCommand(CommandCode, CmdStore, ok);
  EXPECT_FALSE(ok);
  // The pauses and the window run without a port too: three gaps between four bytes, then one wait
  // for the acknowledgement.
  EXPECT_GT(port.now - start, 3 * ByteGapMs + ReplyTimeoutMs);
  EXPECT_TRUE(port.written.empty());
}

}  // namespace
}  // namespace korvane
