#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/cell_text.h"

namespace korvane::cli {

// What is known of the device's memory: a value for each cell that was read (or that a file holds), and
// nothing for the others. A cell never gets a value that was not read: a partial map stays partial.
class CellMap {
 public:
  void Set(Cell cell, std::uint8_t value);
  std::optional<std::uint8_t> Get(Cell cell) const;
  bool Has(Cell cell) const { return present_.test(cell.Index()); }
  // How many cells hold a value.
  std::size_t Count() const { return present_.count(); }
  bool Complete() const { return present_.all(); }
  // The cells that hold a value, in page and address order.
  std::vector<Cell> Cells() const;

  bool operator==(const CellMap& other) const;

 private:
  std::array<std::uint8_t, CellCount> values_{};
  std::bitset<CellCount> present_;
};

}  // namespace korvane::cli
