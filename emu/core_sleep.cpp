/*
 * Passes board time while the core sleeps, jumping from event to event until a stop, a reset or a
 * waking exception, each checked only after the board is synced with the core's clock.
 */
#include "core_sleep.h"

#include <algorithm>

#include "sim/core.h"

namespace emu {

CoreSleep::CoreSleep(BlockTiming& timing, sim::Board& board, const ExceptionModel& exceptions)
    : timing_(timing), board_(board), exceptions_(exceptions) {}

bool CoreSleep::take_event() {
  const bool was = event_;
  event_ = false;
  return was;
}

bool CoreSleep::wakes(bool wait_for_event) const {
  const auto p = board_.pending_exception();
  if (!p) return false;
  return wait_for_event ? exceptions_.can_preempt(p->priority) : exceptions_.would_preempt_unmasked(p->priority);
}

CoreSleep::Wake CoreSleep::sleep(bool wait_for_event) {
  ++sleeps_;
  for (;;) {
    timing_.sync_board();
    if (board_.stop_requested()) return Wake::Stop;
    if (board_.reset_requested()) return Wake::Woken;  // the core resets at once
    if (wakes(wait_for_event)) return Wake::Woken;
    if (!board_.model_event_scheduled() && !board_.systick().interrupts_on_wrap()) return Wake::Never;
    // At least one cycle is skipped, so that an event due now (0 cycles away) cannot keep the loop
    // at the same time forever.
    const uint64_t cycles = std::max<uint64_t>(board_.cycles_to_next_event(), 1);
    timing_.skip(cycles, 0);
    slept_cycles_ += cycles;
  }
}

}  // namespace emu
