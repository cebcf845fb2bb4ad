/*
 * The system module: the core clock variable, the prescaler tables the
 * clock code reads, and SystemInit (run by the reset handler before the
 * data sections are initialised).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* HCLK in Hz: 16000000 at reset, updated by the clock configuration. */
extern uint32_t SystemCoreClock;
/* Right shifts for the AHB prescaler field (HPRE, 4 bits) and an APB
 * prescaler field (PPRE1/PPRE2, 3 bits). */
extern const uint8_t AHBPrescTable[16];
extern const uint8_t APBPrescTable[8];

void SystemInit(void);

#ifdef __cplusplus
}
#endif
