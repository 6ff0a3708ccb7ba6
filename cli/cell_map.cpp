#include "cli/cell_map.h"

namespace korvane::cli {

// A cell outside the 16 pages has no place in the map: Set, Get and Has throw std::out_of_range for it
// rather than touch memory the map does not own.
void CellMap::Set(Cell cell, std::uint8_t value) {
  const std::size_t index = cell.Index();
  present_.set(index);  // throws for an index at or above CellCount, before values_ is touched
  values_[index] = value;
}

std::optional<std::uint8_t> CellMap::Get(Cell cell) const {
  if (!Has(cell)) {
    return std::nullopt;
  }
  return values_[cell.Index()];
}

std::vector<Cell> CellMap::Cells() const {
  std::vector<Cell> cells;
  cells.reserve(Count());
  for (std::size_t index = 0; index < CellCount; ++index) {
    if (present_.test(index)) {
      cells.push_back(CellAt(index));
    }
  }
  return cells;
}

// Two maps are equal when they hold the same cells with the same values.
bool CellMap::operator==(const CellMap& other) const {
  if (present_ != other.present_) {
    return false;
  }
  for (std::size_t index = 0; index < CellCount; ++index) {
    if (present_.test(index) && values_[index] != other.values_[index]) {
      return false;
    }
  }
  return true;
}

}  // namespace korvane::cli
