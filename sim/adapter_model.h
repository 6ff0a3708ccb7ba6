// The simulated interface adapter, seen from the line: bytes in, reply bytes out with the delay after
// which each should go out. It does no line I/O and reads no clock; the caller supplies the time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/adapter_options.h"
#include "sim/fault_dice.h"
#include "sim/frame_parser.h"
#include "sim/memory_image.h"

namespace korvane::sim {

struct Reply {
  std::uint8_t byte;
  // Milliseconds after the byte that caused it. Replies of one call go out in the order of the vector.
  std::uint32_t delay_ms;

  bool operator==(const Reply&) const = default;
};

// One complete command frame, whether or not it was carried out.
struct CommandRecord {
  std::uint16_t word = 0;
  bool check_ok = false;
  // The answer the adapter gave: 0x01 accepted, 0x00 not.
  std::uint8_t answer = kNak;
  // The tool saw nothing of the answer: it was lost to the drop fault, or went unanswered on a line that
  // answers only some exchanges, or read as nothing at a wrong speed.
  bool answer_dropped = false;
  bool executed = false;
  std::uint64_t at_ms = 0;

  bool acked() const { return answer == kAck; }
  // Acknowledged although nothing was done: the ignore fault.
  bool ignored() const { return acked() && !executed; }
  bool operator==(const CommandRecord&) const = default;
};

// Reaction to the tool's bytes:
// - 0x69 answers the page; a following 0x65 answers the address.
// - 0x6A answers the status; a following 0x65 answers the data byte under the cursor.
// - 0x65 without such a query before it, and any byte that is neither a query code nor part of a frame,
//   gets no answer. A frame ends a pending query.
// - A frame with a matching check byte and a known word is carried out and answered 0x01; a bad check
//   byte or an unknown word is answered 0x00 and changes nothing.
// Page and address step round their rings (16 and 256) independently; the data byte stops at 0x00 and
// 0xFF.
//
// The line (AdapterOptions::line) works on top of that:
// - Silent: no byte ever goes out; echo: each byte goes straight back, without delay. In both the bytes reach
//   no adapter: nothing is parsed, counted, logged or carried out.
// - An exchange is a command frame or a query; a 0x65 belongs to the query before it. An exchange of a kind
//   that is not answered, or not in its turn for answer_every, gets no reply byte at all, but the adapter
//   still takes it in as above: the query becomes the pending one and the frame is carried out, so the next
//   query is read as usual. Such an exchange draws no reply faults.
// - At a wrong reply speed, the reply bytes of one answer go out back to back and turn into what the tool's
//   receiver makes of them (sim/wrong_speed.h), after the faults have chosen them.
//
// Faults draw from the seeded dice in a fixed order, so a seed replays a run byte for byte:
// a data query first draws refuse_status (unless a refusal burst is running); a valid frame with a known
// word draws refuse_store (store frames only), then refuse_ack, then ignore if it was not refused; then
// every reply byte draws drop, and if not
// dropped, late and garbage (the garbage byte itself is one more draw).
class AdapterModel {
 public:
  // Throws std::invalid_argument for a page above 0xF or a probability outside 0..1, and ImageError for an
  // image file that exists but cannot be used.
  explicit AdapterModel(AdapterOptions options = {});

  // One byte from the tool, received at now_ms (monotonic, any origin); times that go backwards count as
  // the latest time seen. The overload without a time keeps the latest time.
  std::vector<Reply> Receive(std::uint8_t byte, std::uint64_t now_ms);
  std::vector<Reply> Receive(std::uint8_t byte) { return Receive(byte, now_ms_); }

  std::uint8_t page() const { return page_; }
  std::uint8_t address() const { return address_; }
  std::uint8_t status() const { return status_; }
  std::uint8_t memory(std::uint8_t page, std::uint8_t address) const;
  const Memory& memory_image() const { return memory_; }

  // Throw std::out_of_range for a page above 0xF.
  void set_cursor(std::uint8_t page, std::uint8_t address);
  void set_memory(std::uint8_t page, std::uint8_t address, std::uint8_t value);
  void set_status(std::uint8_t status) { status_ = status; }

  const std::vector<CommandRecord>& command_log() const { return command_log_; }
  std::uint64_t page_addr_queries() const { return page_addr_queries_; }
  std::uint64_t data_queries() const { return data_queries_; }
  std::uint64_t abandoned_frames() const { return parser_.abandoned_frames(); }
  // Stores that were carried out, whether or not an image file was written.
  std::uint64_t store_count() const { return store_count_; }
  // Writes the image of a store whose write was deferred (see AdapterOptions::defer_image_write). Returns
  // true when it wrote one; a failure shows in last_store_error().
  bool WritePendingImage();
  // Empty unless the latest store could not write the image; the store is still acknowledged, as the
  // device would have no way to tell the tool.
  const std::string& last_store_error() const { return last_store_error_; }

 private:
  enum class Pending { kNone, kPageAddr, kData };

  enum class Exchange { kCommand, kPageAddr, kData };

  // Counts the exchange and says whether it gets a reply.
  bool Answered(Exchange exchange);
  std::vector<Reply> HandleFrame(std::uint16_t word, bool check_ok);
  void Execute(std::uint16_t word);
  std::uint8_t DataQueryStatus();
  std::vector<Reply> Answer(std::uint8_t byte);
  std::uint8_t& CursorByte() { return memory_[Index(page_, address_)]; }
  static std::size_t Index(std::uint8_t page, std::uint8_t address);

  AdapterOptions options_;
  FrameParser parser_;
  FaultDice dice_;
  Memory memory_{};
  std::uint8_t page_;
  std::uint8_t address_;
  std::uint8_t status_;
  Pending pending_ = Pending::kNone;
  // Whether the latest exchange gets a reply; a 0x65 follows its query.
  bool answering_ = true;
  std::uint64_t exchanges_ = 0;
  std::uint32_t refusals_left_ = 0;
  std::uint64_t now_ms_ = 0;

  std::vector<CommandRecord> command_log_;
  std::uint64_t page_addr_queries_ = 0;
  std::uint64_t data_queries_ = 0;
  std::uint64_t store_count_ = 0;
  std::string last_store_error_;
  bool image_write_pending_ = false;
};

}  // namespace korvane::sim
