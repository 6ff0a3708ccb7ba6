#pragma once

// Cells as a person reads and types them: "2:F0". The cell itself is common/cell.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/cell.h"

namespace korvane::cli {

// The cell at `index` (below CellCount).
Cell CellAt(std::size_t index);

// "2:F0": the page in one hexadecimal digit, the address in two, uppercase.
std::string CellName(Cell cell);

// Reads "2:F0" as a person may type it: hexadecimal, either case, each part with or without a leading "$"
// ("$2:$F0", "2:f0", "02:0F"). Nothing when the text is not a cell or the page is above F.
std::optional<Cell> ParseCell(const std::string& text);

// Reads "2:F0=5B" (the value hexadecimal, with or without "$"): the cell and the byte it is to hold. Nothing
// when the text is not a cell, "=" and a byte.
std::optional<std::pair<Cell, std::uint8_t>> ParseCellValue(const std::string& text);

// What a cell text may name, for a message: "pages 0-F, addresses 00-FF".
std::string CellLimitsText();

}  // namespace korvane::cli
