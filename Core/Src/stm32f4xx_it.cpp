/*
 * Exception handlers: the faults stop in an endless loop each, the system
 * calls return at once, and SysTick drives the HAL's millisecond tick.
 */
#include "main.h"

extern "C" {

// Every fault reaches HardFault_Handler, since nothing enables the
// separate memory-management, bus and usage fault exceptions.
void NMI_Handler(void) { board_halt("NMI_Handler"); }

void HardFault_Handler(void) { board_halt("HardFault_Handler"); }

void MemManage_Handler(void) { board_halt("MemManage_Handler"); }

void BusFault_Handler(void) { board_halt("BusFault_Handler"); }

void UsageFault_Handler(void) { board_halt("UsageFault_Handler"); }

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

void SysTick_Handler(void) { HAL_IncTick(); }

}  // extern "C"
