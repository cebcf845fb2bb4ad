/*
 * System module: SystemInit, run first by the reset handler, and the clock
 * variables the HAL's clock code reads and updates.
 */
#include "stm32f4xx.h"

extern "C" {

uint32_t SystemCoreClock = 16000000U;

const uint8_t AHBPrescTable[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8] = {0, 0, 0, 0, 1, 2, 3, 4};

/* Runs before .data is copied and .bss cleared, so it may use neither. It
 * grants full access to the floating-point unit (CP10 and CP11) and
 * changes nothing else: the vector table stays at the start of flash and
 * the chip keeps running on the 16 MHz HSI. */
void SystemInit(void) {
  REG_SET(SCB, CPACR, SCB_CPACR_CP10_Msk | SCB_CPACR_CP11_Msk);
  __DSB();
  __ISB();
}

}  // extern "C"
