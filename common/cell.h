#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace korvane {

// The device's memory: 16 pages of 256 addresses, one data byte at each.
inline constexpr std::size_t PageCount = 16;
inline constexpr std::size_t CellsPerPage = 256;
inline constexpr std::size_t CellCount = PageCount * CellsPerPage;
inline constexpr std::uint8_t HighestPage = 0x0F;

// One place in the device's memory. Ordered by page, then address: the order in which cells are read,
// compared and listed.
struct Cell {
  std::uint8_t page = 0;  // 0x0..0xF
  std::uint8_t address = 0;

  // page * 256 + address: the cell's place in a binary file and its address in an Intel HEX file.
  std::size_t Index() const { return std::size_t{page} * CellsPerPage + address; }
  auto operator<=>(const Cell&) const = default;
};

}  // namespace korvane
