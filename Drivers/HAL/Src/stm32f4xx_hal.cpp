/*
 * HAL start-up and the millisecond tick.
 */
#include "stm32f4xx_hal.h"

extern "C" {

volatile uint32_t uwTick;
uint32_t uwTickPrio = (1UL << __NVIC_PRIO_BITS);
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

HAL_StatusTypeDef HAL_Init(void) {
#if (INSTRUCTION_CACHE_ENABLE != 0U)
  __HAL_FLASH_INSTRUCTION_CACHE_ENABLE();
#endif
#if (DATA_CACHE_ENABLE != 0U)
  __HAL_FLASH_DATA_CACHE_ENABLE();
#endif
#if (PREFETCH_ENABLE != 0U)
  __HAL_FLASH_PREFETCH_BUFFER_ENABLE();
#endif

  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);

  // The tick must run before anything waits on a timeout; the board hook
  // comes last either way.
  const HAL_StatusTypeDef tick = HAL_InitTick(TICK_INT_PRIORITY);
  HAL_MspInit();
  return tick;
}

__attribute__((weak)) void HAL_MspInit(void) {}

__attribute__((weak)) HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
  const uint32_t freq = static_cast<uint32_t>(uwTickFreq);
  if (freq == 0U || freq > 1000U) {
    return HAL_ERROR;
  }
  if (TickPriority >= (1UL << __NVIC_PRIO_BITS)) {
    return HAL_ERROR;
  }
  // One interrupt per tick period: SystemCoreClock / (1000 / freq) cycles.
  if (HAL_SYSTICK_Config(SystemCoreClock / (1000U / freq)) != 0U) {
    return HAL_ERROR;
  }
  HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
  uwTickPrio = TickPriority;
  return HAL_OK;
}

__attribute__((weak)) void HAL_IncTick(void) { uwTick = uwTick + static_cast<uint32_t>(uwTickFreq); }

__attribute__((weak)) uint32_t HAL_GetTick(void) { return uwTick; }

uint32_t HAL_GetTickPrio(void) { return uwTickPrio; }

HAL_TickFreqTypeDef HAL_GetTickFreq(void) { return uwTickFreq; }

__attribute__((weak)) void HAL_Delay(uint32_t Delay) {
  const uint32_t tickstart = HAL_GetTick();
  uint32_t wait = Delay;
  // One extra period: the first one may already be partly over, so the
  // pause is at least Delay ms.
  const uint32_t freq = static_cast<uint32_t>(uwTickFreq);
  if (wait < HAL_MAX_DELAY - freq) {
    wait += freq;
  } else {
    wait = HAL_MAX_DELAY;
  }
  while ((HAL_GetTick() - tickstart) < wait) {
    board_wait_point();
  }
}

}  // extern "C"
