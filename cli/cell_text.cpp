#include "cli/cell_text.h"

#include <string_view>

#include "common/hex_number.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {

Cell CellAt(std::size_t index) {
  return Cell{static_cast<std::uint8_t>(index / CellsPerPage),
              static_cast<std::uint8_t>(index % CellsPerPage)};
}

std::string CellName(Cell cell) {
  return platform::IntToHex(cell.page, 1) + ":" + platform::IntToHex(cell.address, 2);
}

// Exactly one ":" between the page and the address; each side is read by ParseHexNumber, so leading zeros
// and a "$" are taken, and a side too large for a page or an address refuses the whole text.
std::optional<Cell> ParseCell(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  const std::string_view whole(text);
  const std::optional<unsigned> page = ParseHexNumber(whole.substr(0, colon));
  const std::optional<unsigned> address = ParseHexNumber(whole.substr(colon + 1));
  if (!page || !address || *page > HighestPage || *address >= CellsPerPage) {
    return std::nullopt;
  }
  return Cell{static_cast<std::uint8_t>(*page), static_cast<std::uint8_t>(*address)};
}

std::optional<std::pair<Cell, std::uint8_t>> ParseCellValue(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    return std::nullopt;
  }
  const auto cell = ParseCell(text.substr(0, equals));
  const auto value = ParseHexNumber(text.substr(equals + 1));
  if (!cell || !value || *value > 0xFF) {
    return std::nullopt;
  }
  return std::make_pair(*cell, static_cast<std::uint8_t>(*value));
}

std::string CellLimitsText() {
  return "pages 0-" + platform::IntToHex(HighestPage, 1) + ", addresses 00-" +
         platform::IntToHex(static_cast<std::uint32_t>(CellsPerPage - 1), 2);
}

}  // namespace korvane::cli
