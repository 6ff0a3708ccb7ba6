#include "sim/adapter_model.h"

#include <stdexcept>

#include "sim/command_names.h"

namespace korvane::sim {
namespace {

constexpr std::uint8_t kLastPage = kPageCount - 1;

void CheckProbability(double value, const char* name) {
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

  memory_.fill(options_.fill);
  if (!options_.image_path.empty()) {
    if (auto loaded = LoadMemoryImage(options_.image_path)) {
      memory_ = *loaded;
    }
  }
}

std::size_t AdapterModel::Index(std::uint8_t page, std::uint8_t address) {
  CheckPage(page);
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
  const std::optional<ParsedEvent> event = parser_.Feed(byte, now_ms_);
  if (!event) {
    return {};
  }
  switch (event->kind) {
    case ParsedKind::kPageAddrQuery:
      ++page_addr_queries_;
      pending_ = Pending::kPageAddr;
      return Answer(page_);
    case ParsedKind::kDataQuery:
      ++data_queries_;
      pending_ = Pending::kData;
      return Answer(DataQueryStatus());
    case ParsedKind::kNext: {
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
      return HandleFrame(event->word, event->check_ok);
  }
  return {};
}

std::uint8_t AdapterModel::DataQueryStatus() {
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
  const bool store_refused = check_ok && word == kCmdStore && dice_.Roll(options_.faults.refuse_store);
  if (check_ok && IsKnownCommand(word) && !store_refused && !dice_.Roll(options_.faults.refuse_ack)) {
    record.answer = kAck;
    record.executed = !dice_.Roll(options_.faults.ignore);
    if (record.executed) {
      Execute(word);
    }
  }
  std::vector<Reply> replies = Answer(record.answer);
  record.answer_dropped = replies.empty();
  command_log_.push_back(record);
  return replies;
}

void AdapterModel::Execute(std::uint16_t word) {
  switch (word) {
    case kCmdPageDown:
      page_ = static_cast<std::uint8_t>((page_ + kPageCount - 1) % kPageCount);
      break;
    case kCmdPageUp:
      page_ = static_cast<std::uint8_t>((page_ + 1) % kPageCount);
      break;
    case kCmdAddrDown:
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
  const FaultOptions& faults = options_.faults;
  if (dice_.Roll(faults.drop)) {
    return {};
  }
  std::uint32_t delay = options_.reply_delay_ms;
  if (dice_.Roll(faults.late)) {
    delay += faults.late_delay_ms;
  }
  std::vector<Reply> replies;
  if (dice_.Roll(faults.garbage)) {
    replies.push_back({dice_.RandomByte(), delay});
  }
  replies.push_back({byte, delay});
  return replies;
}

bool AdapterModel::WritePendingImage() {
  if (!image_write_pending_) {
    return false;
  }
  image_write_pending_ = false;
  try {
    SaveMemoryImage(options_.image_path, memory_);
  } catch (const ImageError& error) {
    last_store_error_ = error.what();
  }
  return true;
}

}  // namespace korvane::sim
