// The one source of chance in the simulator. Faults are drawn from a seeded Mersenne Twister whose output
// sequence is fixed by the C++ standard, and the uniform value is made from its raw output here rather
// than by a library distribution, so a seed replays the same faults with any standard library.
#pragma once

#include <cstdint>
#include <random>

namespace korvane::sim {

class FaultDice {
 public:
  explicit FaultDice(std::uint32_t seed) : engine_(seed) {}

  // True with the given probability. A probability of 0 never consumes a draw, so switching on one fault
  // does not disturb a run that uses none.
  bool Roll(double probability);
  std::uint8_t RandomByte();

 private:
  std::mt19937 engine_;
};

}  // namespace korvane::sim
