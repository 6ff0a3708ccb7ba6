#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/cell_map.h"
#include "tests/support/temp_folder.h"

namespace korvane::cli::testing {

using korvane::testing::TempFolder;  // tests/support/temp_folder.h, shared by every test

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline CellMap MapOf(std::initializer_list<std::pair<Cell, std::uint8_t>> values) {
  CellMap cells;
  for (const auto& [cell, value] : values) {
    cells.Set(cell, value);
  }
  return cells;
}

// Every cell, with a value that depends on both its page and its address, so that a map written or read in
// the wrong order, or with pages and addresses swapped, does not come back equal.
inline CellMap FullMap() {
  CellMap cells;
  for (std::size_t index = 0; index < CellCount; ++index) {
    cells.Set(CellAt(index), static_cast<std::uint8_t>(index * 7 + index / CellsPerPage * 13 + 1));
  }
  return cells;
}

}  // namespace korvane::cli::testing
