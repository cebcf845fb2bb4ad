/*
 * Core peripherals: interrupt priorities and grouping (NVIC, SCB) and the
 * SysTick timer.
 */
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Priority grouping: how many of the 4 priority bits select pre-emption. */
#define NVIC_PRIORITYGROUP_0 0x00000007U /* 0 bits pre-emption, 4 bits sub-priority */
#define NVIC_PRIORITYGROUP_1 0x00000006U /* 1 bit  pre-emption, 3 bits sub-priority */
#define NVIC_PRIORITYGROUP_2 0x00000005U /* 2 bits pre-emption, 2 bits sub-priority */
#define NVIC_PRIORITYGROUP_3 0x00000004U /* 3 bits pre-emption, 1 bit  sub-priority */
#define NVIC_PRIORITYGROUP_4 0x00000003U /* 4 bits pre-emption, 0 bits sub-priority */

#define SYSTICK_CLKSOURCE_HCLK_DIV8 0x00000000U
#define SYSTICK_CLKSOURCE_HCLK 0x00000004U

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
uint32_t HAL_NVIC_GetPriorityGrouping(void);
/* Sets an exception's (IRQn < 0) or interrupt's priority. */
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
void HAL_NVIC_DisableIRQ(IRQn_Type IRQn);
/* Starts SysTick from the core clock with an interrupt every TicksNumb
 * cycles, at the lowest priority. Returns 0, or 1 when TicksNumb does not
 * fit the 24-bit reload register (SysTick then left as it was). */
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);

#ifdef __cplusplus
}
#endif
