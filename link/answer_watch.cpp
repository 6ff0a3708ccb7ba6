/*
 * Compares the link's running byte count across a poll tick to count silent ticks in a row.
 */
#include "link/answer_watch.h"

#include "link/serial_link.h"

namespace korvane {

void AnswerWatch::TickStarts() {
  received_before_ = ReceivedByteCount();
}

bool AnswerWatch::TickEnded() {
  if (ReceivedByteCount() != received_before_) {
    silent_ticks_ = 0;
  } else if (silent_ticks_ < SilentTicksForNoAnswer) {
    // Capped at the threshold, so long silence cannot overflow it.
    ++silent_ticks_;
  }
  return NotAnswering();
}

}  // namespace korvane
