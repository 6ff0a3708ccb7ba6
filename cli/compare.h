#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cell_map.h"

namespace korvane::cli {

// A cell whose value differs between two maps, or that only one of them holds.
struct CellDifference {
  Cell cell;
  std::optional<std::uint8_t> left;
  std::optional<std::uint8_t> right;

  bool operator==(const CellDifference&) const = default;
};

// Every cell, in page and address order, whose values differ or that only one map holds.
std::vector<CellDifference> CompareCells(const CellMap& left, const CellMap& right);

// One line for a difference: "2:F0 $5A -> $5B" when both hold the cell; "2:F0 $5A only in A.hex" or
// "2:F0 $5B only in B.hex" (with the names given) when one does.
std::string DescribeDifference(const CellDifference& difference, const std::string& left_name,
                               const std::string& right_name);

}  // namespace korvane::cli
