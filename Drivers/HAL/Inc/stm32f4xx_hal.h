/*
 * The HAL's entry header: brings in the board's HAL configuration (which
 * selects the driver headers) and declares the tick and start-up
 * functions.
 */
#pragma once

#include "stm32f4xx_hal_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  HAL_TICK_FREQ_10HZ = 100U,
  HAL_TICK_FREQ_100HZ = 10U,
  HAL_TICK_FREQ_1KHZ = 1U,
  HAL_TICK_FREQ_DEFAULT = HAL_TICK_FREQ_1KHZ
} HAL_TickFreqTypeDef;

/* The millisecond counter, advanced by HAL_IncTick. */
extern volatile uint32_t uwTick;
/* Priority of the tick interrupt; 1 << __NVIC_PRIO_BITS (16) until the
 * tick is first started. */
extern uint32_t uwTickPrio;
/* Milliseconds added per tick interrupt. */
extern HAL_TickFreqTypeDef uwTickFreq;

/* Flash prefetch and caches as configured, priority grouping 4, the 1 ms
 * tick at TICK_INT_PRIORITY, then HAL_MspInit. HAL_ERROR when the tick
 * could not be started (HAL_MspInit is called all the same). */
HAL_StatusTypeDef HAL_Init(void);
void HAL_MspInit(void);

/* Starts SysTick for one interrupt per tick period from SystemCoreClock at
 * the given priority and records the priority in uwTickPrio. HAL_ERROR
 * when the reload does not fit or the priority is not below 16. */
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);

void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
uint32_t HAL_GetTickPrio(void);
HAL_TickFreqTypeDef HAL_GetTickFreq(void);
/* Waits until the tick has advanced by Delay + 1 periods: Delay to
 * Delay + 1 ms (HAL_MAX_DELAY: 2^32 - 1 ms, no extra period). */
void HAL_Delay(uint32_t Delay);

#ifdef __cplusplus
}
#endif
