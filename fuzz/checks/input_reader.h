// Reads a fuzz input front to back; once it is used up every read gives 0, so a check never needs to ask
// whether bytes are left before reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::fuzz {

class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  std::uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  std::uint16_t Word() {
    const auto high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  std::uint32_t Long() {
    const std::uint32_t high = Word();
    return high << 16 | Word();
  }
  // A probability from one byte: 0 for 0, up to 1 for 255.
  double Chance() { return Byte() / 255.0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace korvane::fuzz
