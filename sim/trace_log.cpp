/*
 * Formats line events as text and passes them to Line(), which adds the time stamp and flushes. A
 * log without a file still builds the text, then drops it there.
 */
#include "sim/trace_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/command_names.h"

namespace korvane::sim {
namespace {

// Pads with zeros, so 5 with two digits gives "05"; text has room for seven digits and the
// terminator.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

TraceLog::TraceLog(const std::string& path) {
  if (path == "-") {
    file_ = stderr;
    return;
  }
  // With glibc, the "e" sets close-on-exec on the descriptor.
  file_ = std::fopen(path.c_str(), "we");
  if (file_ == nullptr) {
    throw std::runtime_error("cannot create trace file '" + path + "': " + std::strerror(errno));
  }
  // Set only for a file opened here, so the destructor leaves stderr open.
  owns_file_ = true;
}

TraceLog::~TraceLog() {
  if (owns_file_) {
    std::fclose(file_);
  }
}

void TraceLog::ByteIn(std::int64_t at_ns, std::uint8_t byte) {
  Line(at_ns, "in " + Hex(byte, 2));
}

void TraceLog::ByteOut(std::int64_t at_ns, std::uint8_t byte) {
  Line(at_ns, "out " + Hex(byte, 2));
}

void TraceLog::Frame(std::int64_t at_ns, const CommandRecord& record) {
  Line(at_ns, FrameText(record));
}

std::string TraceLog::FrameText(const CommandRecord& record) {
  std::string text = "frame " + Hex(record.word, 4) + " ";
  text += CommandName(record.word, record.check_ok);
  text += record.answer_dropped ? " ack none" : " ack " + Hex(record.answer, 2);
  if (record.ignored()) {
    text += " ignored";
  }
  return text;
}

void TraceLog::Line(std::int64_t at_ns, const std::string& text) {
  if (file_ == nullptr) {
    return;
  }
  // 12,345,678 ns becomes 12,345 us and prints as 12.345; the remainder is cut off, not rounded.
  const std::int64_t us = at_ns / 1000;
  std::fprintf(file_, "%lld.%03lld %s\n", static_cast<long long>(us / 1000),
               static_cast<long long>(us % 1000), text.c_str());
  std::fflush(file_);
}

}  // namespace korvane::sim
