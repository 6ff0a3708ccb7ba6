#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

// Reads a list of pages as a person types it: single pages and ranges, hexadecimal, separated by commas:
// "2", "2,3", "0-F", "0-3,8", "$A". Returns the pages in increasing order, each once. Nothing, with a
// sentence in `error` that names the offending part, for an empty list, a page above F, a range that runs
// backwards or text that is none of these.
std::optional<std::vector<std::uint8_t>> ParsePageList(const std::string& text, std::string& error);

}  // namespace korvane::cli
