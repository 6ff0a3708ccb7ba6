// The link and the engine over the fake port, whose other end answers from the fuzz input: after every byte
// the tool writes, the input says how many reply bytes come back (0, 1 or 2), their values and their delays
// (0 to 510 ms). The rest of the input picks the calls: queries, command frames, read-backs, navigation and
// data steps, and jumps of the virtual clock (across its wrap too).
//
// Every call is checked against a statement of the protocol's rules kept here (what must be written, which
// received byte counts as which reply, what ok and the read-back texts must be) and against the structural
// rules that hold whatever the replies: texts are "$" or "$" and uppercase hexadecimal of the right width,
// a step writes at most one frame, and every frame is one of the eight command words with a correct check
// byte.
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "engine/data_adjustment.h"
#include "engine/navigation.h"
#include "fuzz/checks/broken_rule.h"
#include "fuzz/checks/checks.h"
#include "fuzz/checks/input_reader.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "tests/support/fake_serial_system.h"

namespace korvane::fuzz {
namespace {

using testing::FakeSerialSystem;

// On the fake port the tick counter moves on 1 ms per reading, so a wait that gives up once more than
// ReplyTimeoutMs have passed makes its last read ReplyTimeoutMs + 1 after the byte that asked.
constexpr std::uint32_t kWindowEndMs = ReplyTimeoutMs + 1;
// On the fake port's clock QueryNext goes out this long after the first reply was read: one counter reading
// to end the wait, then the pause's readings.
constexpr std::uint32_t kQueryNextDelay = ByteGapMs + 3;
constexpr int kMostCalls = 200;

constexpr std::uint16_t kKnownWords[] = {CmdStart,  CmdPageDown, CmdPageUp,   CmdAddrDown,
                                         CmdAddrUp, CmdDataUp,   CmdDataDown, CmdStore};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

bool Earlier(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) < 0;
}
bool NotLater(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) <= 0;
}

// A reply byte the far end sent: its value, when it arrives, and which written byte it answered.
struct Delivery {
  std::uint8_t byte;
  std::uint32_t at;
  std::size_t write_index;
};

// What the adapter's state in the tool should be after each call, per the rules.
struct Expected {
  std::uint8_t ActualPage = 0, ActualAddr = 0, ActualData = 0, DataStatus = 0;
  std::uint8_t GotoState = 0, ConfirmCount = 0;
};

struct Texts {
  std::string page = "$", addr = "$", data = "$";
};

// Follows the written bytes and the deliveries in order and says what each call must have done.
class Rules {
 public:
  Rules(const FakeSerialSystem& port, const std::vector<Delivery>& deliveries)
      : port_(port), deliveries_(deliveries) {}

  Expected state;

  std::optional<std::uint16_t> Query(std::uint8_t code) {
    if (code >= FrameCodeBit) {
      return std::nullopt;  // not a query code: nothing goes out
    }
    // Whatever arrived before the exchange began is discarded.
    const std::uint32_t asked = TakeWrite(code, "query code", /*discard_first=*/true);
    const std::optional<std::uint8_t> first = Await(asked);
    if (!first) {
      return std::nullopt;
    }
    // A byte that arrived while the tool paused before QueryNext is not a reply: the tool gives up instead.
    if (ArrivedBeforeNextWrite(QueryNext, last_read_at_ + kQueryNextDelay)) {
      return std::nullopt;
    }
    const std::uint32_t next = TakeWrite(QueryNext, "second query byte", false);
    if (Earlier(next, asked + ByteGapMs)) {
      throw Broken("the second query byte followed the first after less than " + std::to_string(ByteGapMs) +
                   " ms");
    }
    const std::optional<std::uint8_t> second = Await(next);
    if (!second || MoreHadArrived()) {
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(*second << 8 | *first);
  }

  // The acknowledgement byte, if one came in time.
  std::optional<std::uint8_t> Command(std::uint8_t code, std::uint16_t word) {
    if (code >= FrameCodeBit) {
      return std::nullopt;
    }
    const auto frame_code = static_cast<std::uint8_t>(code | FrameCodeBit);
    const auto high = static_cast<std::uint8_t>(word >> 8);
    const auto low = static_cast<std::uint8_t>(word);
    const auto check = static_cast<std::uint8_t>(frame_code ^ high ^ low);
    std::uint32_t at = TakeWrite(frame_code, "frame code", true);
    bool stray_byte = false;
    for (const std::uint8_t byte : {high, low, check}) {
      if (byte == check && next_write_ < port_.written.size()) {
        // The adapter answers only a whole frame: a byte that arrived during its pauses, before the check
        // byte went out, makes the frame not acknowledged, whatever answer follows.
        stray_byte = ArrivedBy(port_.written[next_write_].at);
      }
      const std::uint32_t next = TakeWrite(byte, "frame byte", false);
      if (Earlier(next, at + ByteGapMs)) {
        throw Broken("frame bytes less than " + std::to_string(ByteGapMs) + " ms apart");
      }
      at = next;
    }
    const std::optional<std::uint8_t> ack = Await(at);
    if (ack && (MoreHadArrived() || stray_byte)) {
      return std::uint8_t{0};  // an exchange with more bytes than replies is not accepted
    }
    return ack;
  }

  bool ReadAll(Texts& texts) {
    texts = Texts{};
    const std::optional<std::uint16_t> position = Query(QueryPageAddr);
    if (!position) {
      return false;
    }
    state.ActualPage = static_cast<std::uint8_t>(*position);
    state.ActualAddr = static_cast<std::uint8_t>(*position >> 8);
    texts.page = "$" + Hex(state.ActualPage, 1);
    texts.addr = "$" + Hex(state.ActualAddr, 2);
    const std::optional<std::uint16_t> data = Query(QueryData);
    if (!data) {
      return false;
    }
    state.DataStatus = static_cast<std::uint8_t>(*data);
    state.ActualData = static_cast<std::uint8_t>(*data >> 8);
    if (state.DataStatus != StatusValidLow && state.DataStatus != StatusValidHigh) {
      return false;
    }
    texts.data = "$" + Hex(state.ActualData, 2);
    return true;
  }

  bool Confirm() {
    if (state.ConfirmCount == 0) {
      return true;
    }
    --state.ConfirmCount;
    return false;
  }

  void ExpectAllWritesTaken() const {
    if (next_write_ != port_.written.size()) {
      throw Broken(std::to_string(port_.written.size() - next_write_) + " byte(s) written beyond the rules");
    }
  }

  std::size_t next_write() const { return next_write_; }

 private:
  std::uint32_t TakeWrite(std::uint8_t expected, const char* what, bool discard_first) {
    if (next_write_ >= port_.written.size()) {
      throw Broken(std::string("missing ") + what + " " + Hex(expected, 2));
    }
    const FakeSerialSystem::Written& written = port_.written[next_write_];
    if (written.byte != expected) {
      throw Broken(std::string("wrote ") + Hex(written.byte, 2) + " where the " + what + " " +
                   Hex(expected, 2) + " belongs");
    }
    Admit(next_write_);  // everything answered before this byte
    if (discard_first) {
      std::vector<Delivery> kept;
      for (const Delivery& delivery : pending_) {
        if (!NotLater(delivery.at, written.at)) {
          kept.push_back(delivery);
        }
      }
      pending_.swap(kept);
    }
    ++next_write_;
    Admit(next_write_);  // and the replies to this byte
    return written.at;
  }

  // Moves the deliveries made for written bytes before `write_index` into the pending bytes.
  void Admit(std::size_t write_index) {
    while (next_delivery_ < deliveries_.size() && deliveries_[next_delivery_].write_index < write_index) {
      pending_.push_back(deliveries_[next_delivery_++]);
    }
  }

  // The reply to a byte written at `asked`: the earliest pending byte (the first sent of equals), if it
  // arrives before the window closes.
  std::optional<std::uint8_t> Await(std::uint32_t asked) {
    if (pending_.empty()) {
      return std::nullopt;
    }
    std::size_t earliest = 0;
    for (std::size_t i = 1; i < pending_.size(); ++i) {
      if (Earlier(pending_[i].at, pending_[earliest].at)) {
        earliest = i;
      }
    }
    if (!NotLater(pending_[earliest].at, asked + kWindowEndMs)) {
      return std::nullopt;
    }
    const std::uint8_t byte = pending_[earliest].byte;
    // The tool reads at the first counter reading after the request, or when the byte arrives if later; it
    // then takes one more reading of the counter before it looks for bytes beyond its replies.
    last_read_at_ = Earlier(asked + 1, pending_[earliest].at) ? pending_[earliest].at : asked + 1;
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(earliest));
    return byte;
  }

  // Whether a byte that nobody has read had arrived by `at`.
  bool ArrivedBy(std::uint32_t at) {
    Admit(next_write_);
    for (const Delivery& delivery : pending_) {
      if (NotLater(delivery.at, at)) {
        return true;
      }
    }
    return false;
  }

  // Whether a byte had arrived by the time the tool was about to write `byte`: by the time of that write when
  // the tool made it, else by `expected_at`, when it would have made it.
  bool ArrivedBeforeNextWrite(std::uint8_t byte, std::uint32_t expected_at) {
    Admit(next_write_);
    const bool written = next_write_ < port_.written.size() && port_.written[next_write_].byte == byte;
    const std::uint32_t at = written ? port_.written[next_write_].at : expected_at;
    for (const Delivery& delivery : pending_) {
      if (NotLater(delivery.at, at)) {
        if (written) {
          throw Broken("the tool sent " + Hex(byte, 2) + " although a byte had arrived before it");
        }
        return true;
      }
    }
    return false;
  }

  // Whether another byte had arrived when the tool looked, just after it read the last reply.
  bool MoreHadArrived() const {
    for (const Delivery& delivery : pending_) {
      if (NotLater(delivery.at, last_read_at_ + 1)) {
        return true;
      }
    }
    return false;
  }

  const FakeSerialSystem& port_;
  const std::vector<Delivery>& deliveries_;
  std::size_t next_write_ = 0;
  std::size_t next_delivery_ = 0;
  std::vector<Delivery> pending_;
  std::uint32_t last_read_at_ = 0;
};

bool ShorterDown(std::uint8_t actual, std::uint8_t target, int ring) {
  const int up = ((target - actual) % ring + ring) % ring;
  const int down = ((actual - target) % ring + ring) % ring;
  return down < up;
}

void CheckText(const std::string& text, int min_digits, const char* which) {
  bool ok = text == "$";
  if (!ok && text.size() >= 2 && text[0] == '$') {
    const std::size_t digits = text.size() - 1;
    ok = digits >= static_cast<std::size_t>(min_digits) && digits <= 2;
    for (std::size_t i = 1; ok && i < text.size(); ++i) {
      ok = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F');
    }
  }
  if (!ok) {
    throw Broken(std::string("the ") + which + " text '" + text + "' is neither \"$\" nor a read-back");
  }
}

// What one step wrote, taken apart without the rules above: queries and at most one well-formed frame.
void CheckStepWrites(const FakeSerialSystem& port, std::size_t from) {
  int frames = 0;
  for (std::size_t i = from; i < port.written.size();) {
    const std::uint8_t byte = port.written[i].byte;
    if (byte == QueryPageAddr || byte == QueryData || byte == QueryNext) {
      ++i;
      continue;
    }
    if (byte != (CommandCode | FrameCodeBit) || i + 4 > port.written.size()) {
      throw Broken("a step wrote the stray byte " + Hex(byte, 2));
    }
    const std::uint8_t high = port.written[i + 1].byte, low = port.written[i + 2].byte;
    const auto word = static_cast<std::uint16_t>(high << 8 | low);
    bool known = false;
    for (const std::uint16_t candidate : kKnownWords) {
      known = known || candidate == word;
    }
    if (!known || word == CmdStore) {
      throw Broken("a step sent the frame word " + Hex(word, 4));
    }
    if (port.written[i + 3].byte != (byte ^ high ^ low)) {
      throw Broken("a frame with a wrong check byte");
    }
    ++frames;
    i += 4;
  }
  if (frames > 1) {
    throw Broken("a step sent " + std::to_string(frames) + " frames");
  }
}

void Compare(const Expected& expected, const Texts& texts, const Texts& got) {
  const auto check = [](unsigned want, unsigned have, const char* what) {
    if (want != have) {
      throw Broken(std::string(what) + " is " + Hex(have, 2) + ", the rules say " + Hex(want, 2));
    }
  };
  check(expected.ActualPage, AppState.ActualPage, "ActualPage");
  check(expected.ActualAddr, AppState.ActualAddr, "ActualAddr");
  check(expected.ActualData, AppState.ActualData, "ActualData");
  check(expected.DataStatus, AppState.DataStatus, "DataStatus");
  check(expected.GotoState, AppState.GotoState, "GotoState");
  check(expected.ConfirmCount, AppState.ConfirmCount, "ConfirmCount");
  CheckText(got.page, 1, "page");
  CheckText(got.addr, 2, "address");
  CheckText(got.data, 2, "data");
  if (got.page != texts.page || got.addr != texts.addr || got.data != texts.data) {
    throw Broken("read-back texts " + got.page + " " + got.addr + " " + got.data + ", the rules say " +
                 texts.page + " " + texts.addr + " " + texts.data);
  }
}

void Expect(bool want, bool have, const char* what) {
  if (want != have) {
    throw Broken(std::string(what) + " returned " + (have ? "true" : "false") + " against the rules");
  }
}

void Run(InputReader& input) {
  AppState = TAppState{};
  FakeSerialSystem port;
  port.now = input.Long();
  std::vector<Delivery> deliveries;
  port.peer = [&](std::uint8_t, FakeSerialSystem& fake) {
    const std::size_t write_index = fake.written.size() - 1;
    const int count = input.Byte() % 3;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t byte = input.Byte();
      const std::uint32_t at = fake.now + input.Byte() * 2u;
      fake.Deliver(byte, at);
      deliveries.push_back(Delivery{byte, at, write_index});
    }
  };
  std::unique_ptr<platform::TCommPortDriver> no_component;
  if (!OpenLink(0, no_component)) {
    throw Broken("the fake port did not open");
  }
  Rules rules(port, deliveries);

  for (int call = 0; call < kMostCalls && !input.empty(); ++call) {
    const std::size_t from = port.written.size();
    Texts want, got;
    switch (input.Byte() % 7) {
      case 0: {
        const std::uint8_t pick = input.Byte();
        const std::uint8_t code = pick < 96 ? QueryPageAddr : pick < 192 ? QueryData : input.Byte();
        bool ok = true;
        const std::uint16_t word = QueryWord(code, ok);
        const std::optional<std::uint16_t> expected = rules.Query(code);
        Expect(expected.has_value(), ok, "QueryWord");
        if (word != expected.value_or(0)) {
          throw Broken("QueryWord gave " + Hex(word, 4) + ", the rules say " + Hex(expected.value_or(0), 4));
        }
        break;
      }
      case 1: {
        const std::uint8_t pick = input.Byte();
        const std::uint8_t code = pick < 200 ? CommandCode : input.Byte();
        const std::uint8_t which = input.Byte();
        const std::uint16_t word = which < 240 ? kKnownWords[which % 8] : input.Word();
        bool ok = true;
        SendCommand(code, word, ok);
        const std::optional<std::uint8_t> ack = rules.Command(code, word);
        Expect(ack == AckAccepted, ok, "SendCommand");
        break;
      }
      case 2: {
        const bool ok = ReadAll(got.page, got.addr, got.data);
        Expect(rules.ReadAll(want), ok, "ReadAll");
        break;
      }
      case 3: {
        const std::uint8_t set = input.Byte();
        if (set & 1) {
          AppState.GotoState = rules.state.GotoState = input.Byte() % 4;
        }
        if (set & 2) {
          AppState.ConfirmCount = rules.state.ConfirmCount = input.Byte() % 4;
        }
        const std::uint8_t page = set & 4 ? input.Byte() : input.Byte() & 0x0F;
        const std::uint8_t address = input.Byte();
        const bool done = GotoStep(page, address, got.page, got.addr, got.data);
        bool expected_done = false;
        switch (rules.state.GotoState) {
          case 0:
            if (rules.Command(CommandCode, CmdStart) == AckAccepted) {
              rules.state.GotoState = 1;
            }
            break;
          case 1:
            if (const auto position = rules.Query(QueryPageAddr)) {
              rules.state.ActualPage = static_cast<std::uint8_t>(*position);
              rules.state.ActualAddr = static_cast<std::uint8_t>(*position >> 8);
              want.page = "$" + Hex(rules.state.ActualPage, 1);
              want.addr = "$" + Hex(rules.state.ActualAddr, 2);
              if (rules.state.ActualPage == page) {
                rules.state.GotoState = 2;
              } else {
                rules.Command(CommandCode,
                              ShorterDown(rules.state.ActualPage, page, 16) ? CmdPageDown : CmdPageUp);
              }
            }
            break;
          case 2:
            if (rules.ReadAll(want)) {
              if (rules.state.ActualPage != page) {
                rules.state.GotoState = 1;
              } else if (rules.state.ActualAddr == address) {
                expected_done = rules.Confirm();
              } else {
                rules.Command(CommandCode,
                              ShorterDown(rules.state.ActualAddr, address, 256) ? CmdAddrDown : CmdAddrUp);
              }
            }
            break;
          default:
            break;
        }
        Expect(expected_done, done, "GotoStep");
        CheckStepWrites(port, from);
        break;
      }
      case 4: {
        const std::uint8_t set = input.Byte();
        if (set & 2) {
          AppState.ConfirmCount = rules.state.ConfirmCount = input.Byte() % 4;
        }
        const std::uint8_t page = input.Byte() & 0x0F, address = input.Byte(), data = input.Byte();
        bool mismatch = false;
        const bool done = ChangeStep(page, address, data, got.page, got.addr, got.data, mismatch);
        bool expected_done = false, expected_mismatch = false;
        if (rules.ReadAll(want)) {
          if (rules.state.ActualPage != page || rules.state.ActualAddr != address) {
            expected_mismatch = true;
          } else if (rules.state.ActualData == data) {
            expected_done = rules.Confirm();
          } else {
            rules.Command(CommandCode, rules.state.ActualData < data ? CmdDataUp : CmdDataDown);
          }
        }
        Expect(expected_done, done, "ChangeStep");
        Expect(expected_mismatch, mismatch, "ChangeStep's position mismatch");
        CheckStepWrites(port, from);
        break;
      }
      case 5:
        port.now += input.Byte() * 8u;
        break;
      default:
        port.now = input.Long();
        break;
    }
    rules.ExpectAllWritesTaken();
    Compare(rules.state, want, got);
  }
  CloseLink();
}

}  // namespace

std::string CheckProtocol(const std::uint8_t* data, std::size_t size) {
  return Verdict(data, size, "the link", [](InputReader& input) { Run(input); });
}

}  // namespace korvane::fuzz
