// The simulator on arbitrary bytes and times. The input starts with the adapter's options (start cursor,
// fill, status, reply delay, fault probabilities and seed) and then gives bytes from the tool, each with the
// time that passed since the one before (time may also step back, which the simulator must treat as no
// time passing).
//
// The frame parser is compared with a second statement of the framing rules kept here. The device model is
// checked after every byte: the cursor page stays in range, only a frame with a valid check byte and a
// known word is carried out, the cursor and memory change exactly as the carried-out commands say, the data
// byte never wraps, and replies have the shape the fault options allow (and, with no faults, the exact
// values the protocol gives).
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/checks/broken_rule.h"
#include "fuzz/checks/checks.h"
#include "fuzz/checks/input_reader.h"
#include "sim/adapter_model.h"
#include "sim/frame_parser.h"

namespace korvane::fuzz {
namespace {

using sim::ParsedEvent;
using sim::ParsedKind;

constexpr std::size_t kMostBytes = 4096;

// The framing rules: query codes outside a frame are events; 0xE1 opens a frame that takes the next three
// bytes whatever they are, unless more than 100 ms pass between two of its bytes, which abandons it.
class ReferenceParser {
 public:
  std::optional<ParsedEvent> Feed(std::uint8_t byte, std::uint64_t at) {
    if (at > latest_) {
      latest_ = at;
    }
    if (!frame_.empty() && latest_ - previous_ > 100) {
      frame_.clear();
      ++abandoned;
    }
    previous_ = latest_;
    if (!frame_.empty() || byte == 0xE1) {
      frame_.push_back(byte);
      if (frame_.size() < 4) {
        return std::nullopt;
      }
      ParsedEvent event{ParsedKind::kFrame};
      event.word = static_cast<std::uint16_t>(frame_[1] << 8 | frame_[2]);
      event.check_ok = (frame_[0] ^ frame_[1] ^ frame_[2]) == frame_[3];
      frame_.clear();
      return event;
    }
    if (byte == 0x69) {
      return ParsedEvent{ParsedKind::kPageAddrQuery};
    }
    if (byte == 0x6A) {
      return ParsedEvent{ParsedKind::kDataQuery};
    }
    if (byte == 0x65) {
      return ParsedEvent{ParsedKind::kNext};
    }
    return std::nullopt;
  }

  bool in_frame() const { return !frame_.empty(); }
  std::uint64_t abandoned = 0;

 private:
  std::vector<std::uint8_t> frame_;
  std::uint64_t latest_ = 0;
  std::uint64_t previous_ = 0;
};

std::string Describe(const std::optional<ParsedEvent>& event) {
  if (!event) {
    return "nothing";
  }
  switch (event->kind) {
    case ParsedKind::kPageAddrQuery:
      return "page/address query";
    case ParsedKind::kDataQuery:
      return "data query";
    case ParsedKind::kNext:
      return "next";
    case ParsedKind::kFrame:
      return "frame " + std::to_string(event->word) + (event->check_ok ? " ok" : " bad check");
  }
  return "?";
}

bool KnownWord(std::uint16_t word) {
  switch (word) {
    case 0xFF00:
    case 0xFF65:
    case 0xFF67:
    case 0xFF36:
    case 0xFF38:
    case 0xFF34:
    case 0xFF30:
    case 0xFF32:
      return true;
    default:
      return false;
  }
}

// The adapter's state as the carried-out commands make it.
struct ReferenceState {
  std::uint8_t page = 0, address = 0;
  std::array<std::uint8_t, 4096> memory{};
  std::uint64_t stores = 0;

  std::uint8_t& Cell() { return memory[page * 256u + address]; }

  void Execute(std::uint16_t word) {
    switch (word) {
      case 0xFF65:
        page = static_cast<std::uint8_t>((page + 15) % 16);
        break;
      case 0xFF67:
        page = static_cast<std::uint8_t>((page + 1) % 16);
        break;
      case 0xFF36:
        address = static_cast<std::uint8_t>(address - 1);
        break;
      case 0xFF38:
        address = static_cast<std::uint8_t>(address + 1);
        break;
      case 0xFF34:
        Cell() = static_cast<std::uint8_t>(Cell() == 0xFF ? 0xFF : Cell() + 1);
        break;
      case 0xFF30:
        Cell() = static_cast<std::uint8_t>(Cell() == 0x00 ? 0x00 : Cell() - 1);
        break;
      case 0xFF32:
        ++stores;
        break;
      default:
        break;
    }
  }
};

void Run(InputReader& input) {
  sim::AdapterOptions options;
  const std::uint8_t flags = input.Byte();
  options.page = input.Byte() & 0x0F;
  options.address = input.Byte();
  options.fill = input.Byte();
  options.status = flags & 1 ? input.Byte() : sim::kDefaultStatus;
  options.reply_delay_ms = flags & 2 ? input.Byte() : 0;
  const bool faults = (flags & 4) != 0;
  if (faults) {
    options.faults.drop = input.Chance();
    options.faults.late = input.Chance();
    options.faults.late_delay_ms = input.Byte() * 4u;
    options.faults.refuse_ack = input.Chance();
    options.faults.garbage = input.Chance();
    options.faults.ignore = input.Chance();
    options.faults.refuse_status = input.Chance();
    options.faults.refuse_burst = input.Byte() % 8;
    options.faults.seed = input.Long();
  }

  sim::AdapterModel model(options);
  sim::FrameParser parser;
  ReferenceParser reference_parser;
  ReferenceState state;
  state.page = options.page;
  state.address = options.address;
  state.memory.fill(options.fill);
  enum class Pending { kNone, kPageAddr, kData } pending = Pending::kNone;

  std::uint64_t now = 0;
  for (std::size_t count = 0; count < kMostBytes && !input.empty(); ++count) {
    const std::uint8_t byte = input.Byte();
    const std::uint8_t step = input.Byte();
    // Mostly small steps, some beyond the frame time-out, and some back in time.
    if (step < 200) {
      now += step;
    } else if (step < 250) {
      now += (step - 199u) * 100u;
    } else {
      now = now >= 50 ? now - 50 : 0;
    }

    const std::optional<ParsedEvent> event = parser.Feed(byte, now);
    const std::optional<ParsedEvent> reference_event = reference_parser.Feed(byte, now);
    if (event != reference_event) {
      throw Broken("the frame parser saw " + Describe(event) + " where the framing rules give " +
                   Describe(reference_event));
    }
    if (parser.in_frame() != reference_parser.in_frame() ||
        parser.abandoned_frames() != reference_parser.abandoned) {
      throw Broken("the frame parser's open frame or abandoned count differs from the framing rules");
    }

    const std::size_t frames_before = model.command_log().size();
    const std::vector<sim::Reply> replies = model.Receive(byte, now);

    // Which answer the protocol gives, before any fault.
    std::optional<std::uint8_t> answer;
    if (event) {
      switch (event->kind) {
        case ParsedKind::kPageAddrQuery:
          pending = Pending::kPageAddr;
          answer = state.page;
          break;
        case ParsedKind::kDataQuery:
          pending = Pending::kData;
          answer = options.status;  // or the refused status, with faults
          break;
        case ParsedKind::kNext:
          if (pending == Pending::kPageAddr) {
            answer = state.address;
          } else if (pending == Pending::kData) {
            answer = state.Cell();
          }
          pending = Pending::kNone;
          break;
        case ParsedKind::kFrame:
          pending = Pending::kNone;
          break;
      }
    }

    const auto& log = model.command_log();
    if (log.size() != frames_before + (event && event->kind == ParsedKind::kFrame ? 1u : 0u)) {
      throw Broken("the command log grew by " + std::to_string(log.size() - frames_before) +
                   " entries for one byte");
    }
    if (log.size() > frames_before) {
      const sim::CommandRecord& record = log.back();
      if (record.word != event->word || record.check_ok != event->check_ok) {
        throw Broken("the command log differs from the frame received");
      }
      if (record.executed && !(record.check_ok && KnownWord(record.word))) {
        throw Broken("a frame with a bad check byte or an unknown word was carried out");
      }
      if (record.executed && record.answer != sim::kAck) {
        throw Broken("a frame was carried out but not acknowledged");
      }
      if (record.answer != sim::kAck && record.answer != sim::kNak) {
        throw Broken("a frame was answered with neither 0x01 nor 0x00");
      }
      if (record.answer == sim::kAck && !(record.check_ok && KnownWord(record.word))) {
        throw Broken("a bad frame was acknowledged");
      }
      if (!faults && record.answer == sim::kAck && !record.executed) {
        throw Broken("a frame was acknowledged and ignored with no faults set");
      }
      if (record.executed) {
        state.Execute(record.word);
      }
      answer = record.answer;
      if (record.answer_dropped != replies.empty()) {
        throw Broken("a frame's answer was logged as dropped when it was not, or the other way round");
      }
    }

    if (model.page() > 0x0F) {
      throw Broken("the cursor page left the range 0..F");
    }
    if (model.page() != state.page || model.address() != state.address) {
      throw Broken("the cursor moved without a command carried out");
    }
    if (model.memory(state.page, state.address) != state.Cell() || model.store_count() != state.stores) {
      throw Broken("the memory or the store count changed without a command carried out");
    }
    if (log.size() > frames_before && log.back().executed && model.memory_image() != state.memory) {
      throw Broken("a command changed a cell other than the one under the cursor");
    }

    // The shape of the replies.
    if (replies.size() > (options.faults.garbage > 0 ? 2u : 1u) || (!answer && !replies.empty())) {
      throw Broken(std::to_string(replies.size()) + " reply bytes where the protocol gives " +
                   (answer ? "one" : "none"));
    }
    for (const sim::Reply& reply : replies) {
      const bool on_time = reply.delay_ms == options.reply_delay_ms;
      const bool late =
          options.faults.late > 0 && reply.delay_ms == options.reply_delay_ms + options.faults.late_delay_ms;
      if (!on_time && !late) {
        throw Broken("a reply delayed by " + std::to_string(reply.delay_ms) + " ms");
      }
    }
    if (!faults && answer && (replies.size() != 1 || replies[0].byte != *answer)) {
      throw Broken("with no faults the reply is not the protocol's answer");
    }
    if (faults && !replies.empty() && replies.back().byte != *answer &&
        !(event->kind == ParsedKind::kDataQuery && replies.back().byte == sim::kRefusedStatus)) {
      throw Broken("a reply that is neither the answer nor a refused status");
    }
  }
  if (model.memory_image() != state.memory) {
    throw Broken("the memory differs from what the carried-out commands make it");
  }
}

}  // namespace

std::string CheckSimulator(const std::uint8_t* data, std::size_t size) {
  return Verdict(data, size, "the simulator", [](InputReader& input) { Run(input); });
}

}  // namespace korvane::fuzz
