// Human- and test-readable log of the line, one line per byte and per command frame:
//   12.345 in 69
//   13.001 out 03
//   45.010 frame FF67 page-up ack 01
//   45.010 frame FF34 data-up ack 01 ignored
//   45.010 frame FF00 start ack none
// Times are milliseconds since the simulator started; bytes and words are uppercase hexadecimal.
// Every line is flushed at once so a test can follow the file while the simulator runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/adapter_model.h"

namespace korvane::sim {

class TraceLog {
 public:
  // A disabled log writes nothing.
  TraceLog() = default;
  // "-" means standard error. Throws std::runtime_error if the file cannot be created.
  explicit TraceLog(const std::string& path);
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;
  ~TraceLog();

  void ByteIn(std::int64_t at_ns, std::uint8_t byte);
  void ByteOut(std::int64_t at_ns, std::uint8_t byte);
  void Frame(std::int64_t at_ns, const CommandRecord& record);

  // The text of a frame line after its time stamp, e.g. "frame FF67 page-up ack 01".
  static std::string FrameText(const CommandRecord& record);

 private:
  void Line(std::int64_t at_ns, const std::string& text);

  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
};

}  // namespace korvane::sim
