// Sleep: WFI and WFE (ARMv7-M B1.5.18 Wait For Event and Send Event,
// B1.5.19 Wait For Interrupt). The core stops executing until a wake-up
// event; board time goes on, from one model event to the next, while no
// instruction runs.
//
// - WFI wakes on an exception that would preempt the current execution
//   priority were PRIMASK clear (with PRIMASK set it is not taken: the
//   core goes on after the WFI).
// - WFE first looks at the event register: set, it is cleared and the
//   core goes on at once. Otherwise it sleeps like WFI, waking on an
//   exception that can preempt. SEV, exception entry and exception return
//   set the event register.
// - A sleep that nothing can end (no model event scheduled and SysTick not
//   interrupting) ends the run.
#pragma once

#include <cstdint>

#include "block_timing.h"
#include "exception_model.h"
#include "sim/board.h"

namespace emu {

class CoreSleep {
 public:
  CoreSleep(BlockTiming& timing, sim::Board& board, const ExceptionModel& exceptions);

  // SEV ran, or an exception was entered or returned from.
  void send_event() { event_ = true; }
  bool event_register() const { return event_; }
  // WFE: true (and the register cleared) when an event was already there.
  bool take_event();

  enum class Wake {
    Woken,  // a wake-up event: execution goes on after the instruction
    Stop,   // the board asked to stop (a time limit) while asleep
    Never,  // nothing scheduled can ever wake the core
  };
  Wake sleep(bool wait_for_event);

  // Cycles spent asleep, and sleeps, since reset.
  uint64_t slept_cycles() const { return slept_cycles_; }
  uint64_t sleeps() const { return sleeps_; }

 private:
  bool wakes(bool wait_for_event) const;

  BlockTiming& timing_;
  sim::Board& board_;
  const ExceptionModel& exceptions_;
  bool event_ = false;
  uint64_t slept_cycles_ = 0;
  uint64_t sleeps_ = 0;
};

}  // namespace emu
