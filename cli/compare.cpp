/*
 * Compares two cell maps and words what differs. CompareCells keeps both values as optionals, and
 * DescribeDifference later picks its wording from which of the two are present.
 */
#include "cli/compare.h"

#include "platform/text/text_conversion.h"

namespace korvane::cli {

std::vector<CellDifference> CompareCells(const CellMap& left, const CellMap& right) {
  std::vector<CellDifference> differences;
  // Walks every possible cell rather than the maps' contents, so a cell held by the right map
  // alone is found too.
  for (std::size_t index = 0; index < CellCount; ++index) {
    const Cell cell = CellAt(index);
    const std::optional<std::uint8_t> left_value = left.Get(cell);
    const std::optional<std::uint8_t> right_value = right.Get(cell);
    // Two missing values are equal, but a missing one differs from any byte, even $00.
    if (left_value != right_value) {
      differences.push_back(CellDifference{cell, left_value, right_value});
    }
  }
  return differences;
}

std::string DescribeDifference(const CellDifference& difference, const std::string& left_name,
                               const std::string& right_name) {
  const std::string name = CellName(difference.cell);
  // Tests presence, not the byte: a held $00 counts as held.
  if (difference.left && difference.right) {
    return name + " " + ByteToText(*difference.left) + " -> " + ByteToText(*difference.right);
  }
  if (difference.left) {
    return name + " " + ByteToText(*difference.left) + " only in " + left_name;
  }
  if (difference.right) {
    return name + " " + ByteToText(*difference.right) + " only in " + right_name;
  }
  // Not a difference CompareCells gives, but a line that says what it is all the same.
  return name + " in neither " + left_name + " nor " + right_name;
}

}  // namespace korvane::cli
