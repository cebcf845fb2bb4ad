/*
 * Power controller: regulator voltage scaling.
 */
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Regulator output scales of the VOS field (PWR CR bits 15:14). */
#define PWR_REGULATOR_VOLTAGE_SCALE2 PWR_CR_VOS_1 /* 0x8000, up to 84 MHz */
#define PWR_REGULATOR_VOLTAGE_SCALE3 PWR_CR_VOS_0 /* 0x4000, up to 60 MHz */

/* Selects the regulator scale, then reads the register back so that the
 * setting has taken effect before the code goes on. */
#define __HAL_PWR_VOLTAGESCALING_CONFIG(scale)         \
  do {                                                 \
    REG_MODIFY(PWR, CR, PWR_CR_VOS, (scale));          \
    uint32_t tmpreg_ = REG_READ(PWR, CR) & PWR_CR_VOS; \
    (void)tmpreg_;                                     \
  } while (0)

#ifdef __cplusplus
}
#endif
