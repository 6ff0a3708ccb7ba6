#include "sim/fault_dice.h"

namespace korvane::sim {

bool FaultDice::Roll(double probability) {
  if (!(probability > 0.0)) {
    return false;
  }
  // 2^-32 steps in [0, 1): a probability of 1 always hits.
  const double uniform = static_cast<double>(engine_()) / 4294967296.0;
  return uniform < probability;
}

std::uint8_t FaultDice::RandomByte() {
  return static_cast<std::uint8_t>(engine_() >> 24);
}

}  // namespace korvane::sim
