/*
 * Turns each byte from the tool into the adapter's reply bytes and keeps the simulated memory,
 * cursor and counters up to date. Receive feeds the parser, and a completed event either answers a
 * query or goes through HandleFrame, which decides on acknowledgement and lets Execute change the
 * state. Replies from the parsed path are built by Answer, which applies the reply faults and then
 * the line speed. Receive settles whether an exchange is answered before it calls Answer, and the
 * order of dice rolls is part of the behaviour, since a seed must replay the same run.
 */
#include "sim/adapter_model.h"

#include <stdexcept>

#include "sim/command_names.h"
#include "sim/wrong_speed.h"

namespace korvane::sim {
namespace {

constexpr std::uint8_t kLastPage = kPageCount - 1;

void CheckProbability(double value, const char* name) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is rejected
  // too.
  if (!(value >= 0.0 && value <= 1.0)) {
    throw std::invalid_argument(std::string("fault probability '") + name + "' must lie in 0..1");
  }
}

void CheckPage(std::uint8_t page) {
  if (page > kLastPage) {
    throw std::out_of_range("page " + std::to_string(page) + " is beyond the last page");
  }
}

}  // namespace

// The other members read options_ rather than the moved-from parameter; this works because
// options_ is declared first in the class.
AdapterModel::AdapterModel(AdapterOptions options)
    : options_(std::move(options)),
      dice_(options_.faults.seed),
      page_(options_.page),
      address_(options_.address),
      status_(options_.status) {
  if (page_ > kLastPage) {
    throw std::invalid_argument("start page " + std::to_string(page_) + " is beyond the last page");
  }
  const FaultOptions& faults = options_.faults;
  CheckProbability(faults.drop, "drop");
  CheckProbability(faults.late, "late");
  CheckProbability(faults.refuse_ack, "refuse-ack");
  CheckProbability(faults.refuse_store, "refuse-store");
  CheckProbability(faults.garbage, "garbage");
  CheckProbability(faults.ignore, "ignore");
  CheckProbability(faults.refuse_status, "refuse-status");
  const LineOptions& line = options_.line;
  if (line.reply_baud != kLineBaud && !IsWrongSpeed(line.reply_baud)) {
    throw std::invalid_argument("no adapter sends at " + std::to_string(line.reply_baud) + " baud");
  }
  // Answered divides by this value, so zero has to be stopped here.
  if (line.answer_every == 0) {
    throw std::invalid_argument("an adapter cannot answer one exchange in 0");
  }

  // The fill comes first and stays in place when the load yields no image.
  memory_.fill(options_.fill);
  if (!options_.image_path.empty()) {
    if (auto loaded = LoadMemoryImage(options_.image_path)) {
      memory_ = *loaded;
    }
  }
}

std::size_t AdapterModel::Index(std::uint8_t page, std::uint8_t address) {
  CheckPage(page);
  // Pages lie one after another: page 2, address 0x10 is 2 * 256 + 16 = 528.
  return std::size_t{page} * kAddressCount + address;
}

std::uint8_t AdapterModel::memory(std::uint8_t page, std::uint8_t address) const {
  return memory_[Index(page, address)];
}

void AdapterModel::set_cursor(std::uint8_t page, std::uint8_t address) {
  CheckPage(page);
  page_ = page;
  address_ = address;
}

void AdapterModel::set_memory(std::uint8_t page, std::uint8_t address, std::uint8_t value) {
  memory_[Index(page, address)] = value;
}

std::vector<Reply> AdapterModel::Receive(std::uint8_t byte, std::uint64_t now_ms) {
  if (now_ms > now_ms_) {
    now_ms_ = now_ms;
  }
  switch (options_.line.mode) {
    case LineMode::kSilent:
      return {};
    case LineMode::kEcho:
      return {{byte, 0}};
    case LineMode::kAdapter:
      break;
  }
  const std::optional<ParsedEvent> event = parser_.Feed(byte, now_ms_);
  if (!event) {
    return {};
  }
  switch (event->kind) {
    case ParsedKind::kPageAddrQuery:
      ++page_addr_queries_;
      // answering_ is decided once per query and kept for the 0x65 that follows, so both halves
      // are answered or both stay silent.
      pending_ = Pending::kPageAddr;
      answering_ = Answered(Exchange::kPageAddr);
      return Answer(page_);
    case ParsedKind::kDataQuery:
      ++data_queries_;
      pending_ = Pending::kData;
      answering_ = Answered(Exchange::kData);
      return Answer(DataQueryStatus());
    case ParsedKind::kNext: {
      // Cleared before answering, so a second 0x65 in a row gets nothing.
      const Pending query = pending_;
      pending_ = Pending::kNone;
      if (query == Pending::kPageAddr) {
        return Answer(address_);
      }
      if (query == Pending::kData) {
        return Answer(CursorByte());
      }
      return {};
    }
    case ParsedKind::kFrame:
      pending_ = Pending::kNone;
      answering_ = Answered(Exchange::kCommand);
      return HandleFrame(event->word, event->check_ok);
  }
  return {};
}

bool AdapterModel::Answered(Exchange exchange) {
  const LineOptions& line = options_.line;
  // Tested before the count goes up: with answer_every 3, exchanges 0, 3 and 6 are in turn. Kinds
  // that are switched off still use up turns.
  const bool in_turn = exchanges_ % line.answer_every == 0;
  ++exchanges_;
  switch (exchange) {
    case Exchange::kCommand:
      return in_turn && line.answer_commands;
    case Exchange::kPageAddr:
      return in_turn && line.answer_page_address;
    case Exchange::kData:
      return in_turn && line.answer_data;
  }
  return in_turn;
}

std::uint8_t AdapterModel::DataQueryStatus() {
  // A running burst returns before the roll and so draws no dice. With refuse_burst 2, one rolled
  // refusal is followed by two more, three in all. Queries that get no reply use up the burst as
  // well.
  if (refusals_left_ > 0) {
    --refusals_left_;
    return kRefusedStatus;
  }
  if (dice_.Roll(options_.faults.refuse_status)) {
    refusals_left_ = options_.faults.refuse_burst;
    return kRefusedStatus;
  }
  return status_;
}

std::vector<Reply> AdapterModel::HandleFrame(std::uint16_t word, bool check_ok) {
  CommandRecord record;
  record.word = word;
  record.check_ok = check_ok;
  record.at_ms = now_ms_;
  // The short-circuits here and in the next condition fix which dice are drawn; reordering the
  // operands would change what a seed replays.
  const bool store_refused = check_ok && word == kCmdStore && dice_.Roll(options_.faults.refuse_store);
  if (check_ok && IsKnownCommand(word) && !store_refused && !dice_.Roll(options_.faults.refuse_ack)) {
    record.answer = kAck;
    record.executed = !dice_.Roll(options_.faults.ignore);
    if (record.executed) {
      Execute(word);
    }
  }
  // The command has already taken effect here, so losing the reply doesn't undo it.
  std::vector<Reply> replies = Answer(record.answer);
  record.answer_dropped = replies.empty();
  command_log_.push_back(record);
  return replies;
}

void AdapterModel::Execute(std::uint16_t word) {
  switch (word) {
    case kCmdPageDown:
      // Adding kPageCount - 1 steps down without going negative: page 0 gives 15, page 5 gives 20
      // % 16 = 4.
      page_ = static_cast<std::uint8_t>((page_ + kPageCount - 1) % kPageCount);
      break;
    case kCmdPageUp:
      page_ = static_cast<std::uint8_t>((page_ + 1) % kPageCount);
      break;
    case kCmdAddrDown:
      // The unsigned byte wraps by itself, from 0x00 to 0xFF.
      --address_;
      break;
    case kCmdAddrUp:
      ++address_;
      break;
    case kCmdDataUp:
      if (CursorByte() < 0xFF) {
        ++CursorByte();
      }
      break;
    case kCmdDataDown:
      if (CursorByte() > 0x00) {
        --CursorByte();
      }
      break;
    case kCmdStore:
      ++store_count_;
      last_store_error_.clear();
      // Only a flag is kept, so several deferred stores end in one write, holding the memory as it
      // is at that moment.
      image_write_pending_ = !options_.image_path.empty();
      if (!options_.defer_image_write) {
        WritePendingImage();
      }
      break;
    default:
      // The start command only has to be acknowledged.
      break;
  }
}

std::vector<Reply> AdapterModel::Answer(std::uint8_t byte) {
  // Comes before the first roll, so an unanswered exchange leaves the reply dice untouched.
  if (!answering_) {
    return {};
  }
  const FaultOptions& faults = options_.faults;
  if (dice_.Roll(faults.drop)) {
    return {};
  }
  std::uint32_t delay = options_.reply_delay_ms;
  if (dice_.Roll(faults.late)) {
    delay += faults.late_delay_ms;
  }
  std::vector<Reply> replies;
  // The garbage byte goes out ahead of the real one, with the same delay.
  if (dice_.Roll(faults.garbage)) {
    replies.push_back({dice_.RandomByte(), delay});
  }
  replies.push_back({byte, delay});
  // The answer is converted as a whole, because neighbouring bytes run together at the wrong
  // speed. The result may differ in length, and an empty one is logged by HandleFrame as a dropped
  // answer.
  if (options_.line.reply_baud != kLineBaud) {
    std::vector<std::uint8_t> sent;
    for (const Reply& reply : replies) {
      sent.push_back(reply.byte);
    }
    replies.clear();
    for (const std::uint8_t received : ReceivedAtLineSpeed(sent, options_.line.reply_baud)) {
      replies.push_back({received, delay});
    }
  }
  return replies;
}

bool AdapterModel::WritePendingImage() {
  if (!image_write_pending_) {
    return false;
  }
  // Cleared before the save, so a failed write is not tried again until the next store; an
  // ImageError is kept as text and the call still returns true.
  image_write_pending_ = false;
  try {
    SaveMemoryImage(options_.image_path, memory_);
  } catch (const ImageError& error) {
    last_store_error_ = error.what();
  }
  return true;
}

}  // namespace korvane::sim
