#pragma once

#include <cstdint>

namespace korvane {

// Tells a silent adapter from a slow one: a poll tick counts as silent when not a single byte came back
// during it, and the adapter counts as not answering from the fourth silent tick in a row (about 1.1 s at
// 280 ms a tick, longer than any answer takes even over a slow converter) until the next byte comes.
class AnswerWatch {
 public:
  static constexpr int SilentTicksForNoAnswer = 4;

  // Call before the tick's exchanges.
  void TickStarts();
  // Call after them. True when the adapter does not answer (this tick and the three before it were silent).
  bool TickEnded();
  // Forgets the ticks counted so far, for a new operation or a port opened anew.
  void Reset() { silent_ticks_ = 0; }
  bool NotAnswering() const { return silent_ticks_ >= SilentTicksForNoAnswer; }
  // After TickEnded: whether a byte came back during the tick.
  bool TickAnswered() const { return silent_ticks_ == 0; }

 private:
  std::uint32_t received_before_ = 0;
  int silent_ticks_ = 0;
};

}  // namespace korvane
