/*
 * The drivers' bounded waits.
 */
#include "hal_wait.h"

namespace hal {

HAL_StatusTypeDef wait_for_bits(uint32_t addr, uint32_t mask, uint32_t expected, uint32_t tickstart, uint32_t timeout) {
  while ((reg_read32(addr) & mask) != expected) {
    if (timed_out(tickstart, timeout)) {
      return HAL_TIMEOUT;
    }
    board_wait_point();
  }
  return HAL_OK;
}

}  // namespace hal
