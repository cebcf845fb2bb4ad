#include "sim/reset_line.h"

#include <algorithm>

#include "sim/board.h"

namespace sim {

namespace {
// Not on the bus: a block of no size that no address falls in.
constexpr Block kNrst{BlockId::Rcc, "NRST", 0, 0};
}  // namespace

ResetLine::ResetLine(Board& board) : Peripheral(board, kNrst) {}

void ResetLine::schedule(uint64_t at_ps) {
  scheduled_ = std::min(scheduled_, at_ps);
  board_.reschedule();
}

uint64_t ResetLine::deadline_ps() const { return std::min(scheduled_, board_.faults().next_timed_reset()); }

void ResetLine::on_deadline() {
  const uint64_t now = board_.now_ps();
  const bool timed = board_.faults().reset_at(now);
  if (!timed && scheduled_ > now) return;
  scheduled_ = kNever;
  board_.request_warm_reset();
}

}  // namespace sim
