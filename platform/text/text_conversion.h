#pragma once

#include <cstdint>
#include <string>

namespace korvane::platform {

// `value` in hexadecimal with the digits 0-9 and A-F, padded on the left with zeros to at least `digits`.
std::string IntToHex(std::uint32_t value, int digits);

}  // namespace korvane::platform
