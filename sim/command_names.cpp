/*
 * Maps command words to the short names used in the trace. One switch holds the table, and both
 * public functions go through it, so a word counts as known exactly when it has a name.
 */
#include "sim/command_names.h"

#include "sim/wire_format.h"

namespace korvane::sim {
namespace {

std::string_view KnownName(std::uint16_t word) {
  switch (word) {
    case kCmdStart:
      return "start";
    case kCmdPageDown:
      return "page-down";
    case kCmdPageUp:
      return "page-up";
    case kCmdAddrDown:
      return "addr-down";
    case kCmdAddrUp:
      return "addr-up";
    case kCmdDataUp:
      return "data-up";
    case kCmdDataDown:
      return "data-down";
    case kCmdStore:
      return "store";
    default:
      // The empty view marks an unlisted word, so no listed name may be empty.
      return {};
  }
}

}  // namespace

std::string_view CommandName(std::uint16_t word, bool check_ok) {
  if (!check_ok) {
    return "bad-check";
  }
  const std::string_view name = KnownName(word);
  return name.empty() ? "unknown" : name;
}

bool IsKnownCommand(std::uint16_t word) {
  return !KnownName(word).empty();
}

}  // namespace korvane::sim
