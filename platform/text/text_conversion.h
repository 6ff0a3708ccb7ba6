#pragma once

#include <cstdint>
#include <string>

namespace korvane::platform {

// `value` in hexadecimal with the digits 0-9 and A-F, padded on the left with zeros to at least `digits`.
std::string IntToHex(std::uint32_t value, int digits);

// The read-back texts: "$" and the value in uppercase hexadecimal, at least one digit for a page and two for
// an address or a data byte.
std::string PageToText(std::uint8_t page);
std::string ByteToText(std::uint8_t value);

}  // namespace korvane::platform

namespace korvane {

// The read-back texts are shown and written by every layer above (the link's reads, the window, the command
// line's messages and files): they go by their plain names there.
using platform::ByteToText;
using platform::PageToText;

}  // namespace korvane
