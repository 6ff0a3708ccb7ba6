// What a check throws when a rule breaks, and the one way every check turns its run into a verdict.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "fuzz/checks/input_reader.h"

namespace korvane::fuzz {

struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `run` on the input: "" when every rule held, the broken rule otherwise, or what the part under test
// (`part`, e.g. "the link") threw.
template <typename Run>
std::string Verdict(const std::uint8_t* data, std::size_t size, const char* part, Run run) {
  InputReader input(data, size);
  try {
    run(input);
  } catch (const Broken& broken) {
    return broken.what();
  } catch (const std::exception& error) {
    return std::string(part) + " threw: " + error.what();
  }
  return "";
}

}  // namespace korvane::fuzz
