#include "cli/page_list.h"

#include <string_view>

#include "cli/cell_text.h"
#include "common/hex_number.h"

namespace korvane::cli {
namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// One page of a list. Nothing, with the sentence in `error`, when `text` is not a page of the device.
std::optional<std::uint8_t> ReadPage(std::string_view text, std::string_view entry, std::string& error) {
  const std::optional<unsigned> page = ParseHexNumber(text);
  if (!page) {
    error = Quoted(entry) + " is not a page or a range of pages (pages are written 0 to F, ranges 0-F)";
    return std::nullopt;
  }
  if (*page > HighestPage) {
    error = entry == text ? Quoted(entry) + " is above page F, the last page"
                          : Quoted(entry) + ": page " + Quoted(text) + " is above page F, the last page";
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*page);
}

}  // namespace

// Spaces and tabs around an entry, and around the "-" of a range, are allowed: "0-3, 8" and "0 - 3" read as
// typed. An empty entry ("2,,3", "2,") is an error, not something to skip: it is most likely a typing slip.
std::optional<std::vector<std::uint8_t>> ParsePageList(const std::string& text, std::string& error) {
  if (Trimmed(text).empty()) {
    error = "the page list is empty";
    return std::nullopt;
  }
  std::vector<bool> chosen(PageCount, false);
  std::string_view rest(text);
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = Trimmed(rest.substr(0, comma));
    if (entry.empty()) {
      error = "the page list " + Quoted(text) + " has an empty entry";
      return std::nullopt;
    }
    const std::size_t dash = entry.find('-');
    std::optional<std::uint8_t> first;
    std::optional<std::uint8_t> last;
    if (dash == std::string_view::npos) {
      first = last = ReadPage(entry, entry, error);
    } else {
      first = ReadPage(Trimmed(entry.substr(0, dash)), entry, error);
      if (first) {
        last = ReadPage(Trimmed(entry.substr(dash + 1)), entry, error);
      }
    }
    if (!first || !last) {
      return std::nullopt;
    }
    if (*first > *last) {
      error = Quoted(entry) + " runs backwards; write the lower page first";
      return std::nullopt;
    }
    for (unsigned page = *first; page <= *last; ++page) {
      chosen[page] = true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  std::vector<std::uint8_t> pages;
  for (std::size_t page = 0; page < PageCount; ++page) {
    if (chosen[page]) {
      pages.push_back(static_cast<std::uint8_t>(page));
    }
  }
  return pages;
}

}  // namespace korvane::cli
