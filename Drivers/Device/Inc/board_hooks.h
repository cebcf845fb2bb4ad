/*
 * The two places where the firmware lets time pass without doing work of
 * its own.
 *
 *   board_wait_point()     once in every iteration of every loop that waits:
 *                          for a status flag, for the tick, for a count
 *   board_counted_wait_point(&count, end)
 *                          the same in a loop that does nothing but count
 *                          the volatile `count` up to `end` in steps of
 *                          one (whatever else it stores, the next
 *                          iteration stores again)
 *   board_halt("name")     an endless stop (Error_Handler, the fault
 *                          handlers); never returns
 *
 * On the target a wait point is empty, so a waiting loop simply spins, and
 * a halt spins until reset. In the host build (VIBRANE_HOST defined) both
 * call the simulated board (vibrane_bus.h): at a wait point board time
 * passes, so that a loop waiting for the tick or for a flag reaches the
 * event it waits for, and a halt ends the run with the stop's name. A
 * counted wait point may move the count on over the iterations that fit
 * before anything can happen on the board (the idle points the board has
 * granted, each charged as the iteration it stands for), always leaving
 * the last iteration to run, so the loop ends with every variable as if
 * each iteration had run.
 */
#pragma once

#include <stdint.h>

#ifdef VIBRANE_HOST
#include "vibrane_bus.h"
#endif

/* The attribute of a function that never returns, in C and in C++. */
#ifdef __cplusplus
#define BOARD_NORETURN [[noreturn]]
#else
#define BOARD_NORETURN _Noreturn
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef VIBRANE_HOST

static inline void board_wait_point(void) {
  if (vibrane_bus_idle_credit != 0U) {
    --vibrane_bus_idle_credit; /* an idle point short of the next event */
  } else {
    vibrane_bus_wait_point();
  }
}

static inline void board_counted_wait_point(volatile int32_t* count, int32_t end) {
  /* Iterations that may be skipped: all but the last, and no more than the
   * idle points granted beyond this iteration's own. */
  const int64_t left = (int64_t)end - (int64_t)*count - 1;
  if (left > 0 && vibrane_bus_idle_credit > 1U && vibrane_bus_counted_skip != 0U) {
    uint64_t skip = vibrane_bus_idle_credit - 1U;
    if (skip > (uint64_t)left) skip = (uint64_t)left;
    *count = (int32_t)((int64_t)*count + (int64_t)skip);
    vibrane_bus_idle_credit -= skip;
  }
  board_wait_point();
}

BOARD_NORETURN static inline void board_halt(const char* where) { vibrane_bus_halt(where); }

#else /* target */

static inline void board_wait_point(void) {}

static inline void board_counted_wait_point(volatile int32_t* count, int32_t end) {
  (void)count;
  (void)end;
}

/* The empty asm keeps the loop a loop with an observable effect, so the
 * compiler may not remove it. */
BOARD_NORETURN static inline void board_halt(const char* where) {
  (void)where;
  for (;;) {
    __asm volatile("" ::: "memory");
  }
}

#endif /* VIBRANE_HOST */

#ifdef __cplusplus
}
#endif
