// The host-native side: the firmware's register accesses and board hooks
// (vibrane_bus_* in Drivers/Device/Inc/vibrane_bus.h) go to the current
// board, which a BoardScope installs. The layer plays the core: it charges
// each access its cycles and each idle iteration of a waiting loop its
// spin, keeps PRIMASK, takes the SysTick interrupt between two accesses by
// calling the firmware's SysTick_Handler, and throws sim::Stop once the
// board asks the run to stop.
#pragma once

#include <memory>

#include "sim/board.h"

namespace sim {

struct CoreState;

// Installs a board as the current one for its lifetime (scopes nest), with
// a fresh core state: thread mode, PRIMASK clear.
class BoardScope {
 public:
  explicit BoardScope(Board& board);
  ~BoardScope();
  BoardScope(const BoardScope&) = delete;
  BoardScope& operator=(const BoardScope&) = delete;

 private:
  Board* previous_board_;
  CoreState* previous_core_;
  std::unique_ptr<CoreState> core_;
};

// The current board; throws std::logic_error if none is installed.
Board& current_board();

// The host-native core's PRIMASK.
bool host_primask();
// Charges `cycles` core cycles of computation, taking interrupts on the
// way as the core would (a firmware test may use it to let time pass).
void host_spend(uint64_t cycles);
// Where the layer is: the charged cycles not yet handed to the board are
// handed over (the board's time is then exact).
void host_sync();

// A run of more than this many consecutive idle points (wait points of
// iterations without a register access) is taken to wait for an interrupt
// (HAL_Delay): from then on each idle point skips to the next event. A
// counted busy wait (my_wait's 13050 iterations) stays below it and costs
// its cycles.
inline constexpr uint64_t kIdleStreakForWait = 100000;

// A poll that reads the same register with the same value this many times
// in a row with no wait point between has forgotten its wait point: the
// layer names the register on standard error and aborts. Between two wait
// points the firmware reads a register a few times at most.
inline constexpr uint64_t kReadsWithoutWaitPoint = 10000;

}  // namespace sim
