/*
 * The two places where the firmware lets time pass without doing work of
 * its own.
 *
 *   board_wait_point()     once in every iteration of every loop that waits:
 *                          for a status flag, for the tick, for a count
 *   board_halt("name")     an endless stop (Error_Handler, the fault
 *                          handlers); never returns
 *
 * On the target a wait point is empty, so a waiting loop simply spins, and
 * a halt spins until reset. In the host build (VIBRANE_HOST defined) both
 * call the simulated board (vibrane_bus.h): at a wait point board time
 * passes, so that a loop waiting for the tick or for a flag reaches the
 * event it waits for, and a halt ends the run with the stop's name.
 */
#pragma once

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

BOARD_NORETURN static inline void board_halt(const char* where) { vibrane_bus_halt(where); }

#else /* target */

static inline void board_wait_point(void) {}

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
