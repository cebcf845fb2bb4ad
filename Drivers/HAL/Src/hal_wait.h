/*
 * The drivers' bounded waits: a timeout counted in ticks of the
 * millisecond counter, and a register poll bounded by one.
 */
#pragma once

#include "stm32f4xx_hal.h"

namespace hal {

// Whether a wait that began at tick `tickstart` has run out of `timeout`
// ms: never for HAL_MAX_DELAY, at once for 0, otherwise once more than
// `timeout` ticks have passed.
inline bool timed_out(uint32_t tickstart, uint32_t timeout) {
  if (timeout == HAL_MAX_DELAY) {
    return false;
  }
  return timeout == 0U || (HAL_GetTick() - tickstart) > timeout;
}

// Polls the register at `addr` until the bits under `mask` equal
// `expected`: one read per iteration, then the timeout check and the wait
// point. HAL_OK once they do, HAL_TIMEOUT when timed_out() comes first.
HAL_StatusTypeDef wait_for_bits(uint32_t addr, uint32_t mask, uint32_t expected, uint32_t tickstart, uint32_t timeout);

}  // namespace hal
