// The fuzzers' checks, as plain functions so that the same checks run under libFuzzer and in the replay
// test of kept inputs. Each takes arbitrary bytes, drives one part of the program with them, and returns ""
// when every rule held, or a description of the first rule that broke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::fuzz {

// StrToInt on the bytes as text, against a reference of the conversion rules written independently.
std::string CheckStringToInt(const std::uint8_t* data, std::size_t size);

// The link's queries, command frames, read-back and the engine's steps over the fake port, whose other end
// answers from the input (reply bytes and their delays).
std::string CheckProtocol(const std::uint8_t* data, std::size_t size);

// The simulator's frame parser and whole device model on arbitrary bytes and times.
std::string CheckSimulator(const std::uint8_t* data, std::size_t size);

struct CheckEntry {
  const char* name;  // also the folder name under fuzz/corpus/ and fuzz/regressions/
  std::string (*check)(const std::uint8_t* data, std::size_t size);
};

inline constexpr CheckEntry kChecks[] = {
    {"string_to_int", CheckStringToInt},
    {"protocol", CheckProtocol},
    {"sim", CheckSimulator},
};

}  // namespace korvane::fuzz
