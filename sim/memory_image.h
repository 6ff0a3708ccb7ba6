// The adapter's 16 pages of 256 bytes, and the file that keeps them between runs. The file is the raw
// memory, page 0 address 0 first, exactly kMemorySize bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/wire_format.h"

namespace korvane::sim {

using Memory = std::array<std::uint8_t, kMemorySize>;

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// nullopt when there is no file at path (the first store creates it). Throws ImageError when the path
// exists but is not a readable regular file of exactly kMemorySize bytes.
std::optional<Memory> LoadMemoryImage(const std::string& path);

// Writes a temporary file beside path and renames it over path, so a reader (or a crash) sees either the
// old image or the new one, never a mix. Throws ImageError on failure, leaving path as it was.
void SaveMemoryImage(const std::string& path, const Memory& memory);

}  // namespace korvane::sim
