/*
 * The host build's side of the register access layer.
 *
 * On the target every register access of the HAL and the board code is a
 * plain volatile access at the chip address. In the host build
 * (VIBRANE_HOST defined) the same accesses call these functions instead;
 * the simulated board implements them and dispatches each access to the
 * peripheral model mapped at that address, charging it board time.
 *
 * Contract:
 *  - vibrane_bus_read / vibrane_bus_write: one access of `size` bytes
 *    (1, 2 or 4) at the chip address `addr`, exactly as the core would make
 *    it. Pending interrupts the firmware may take (SysTick) are taken
 *    between two accesses, by calling the firmware's handler.
 *  - vibrane_bus_idle: called by a wait that reads no register (HAL_Delay's
 *    loop re-reading uwTick, the busy wait of the sampling loop, the
 *    endless stops in Error_Handler and the fault handlers). It lets board
 *    time pass up to the next event, so waits take board time but next to
 *    no wall time, and the simulator can tell where the firmware parked.
 *  - vibrane_bus_park: called by an endless stop with the stop's name
 *    ("Error_Handler", "HardFault_Handler", ...); it never returns.
 *  - vibrane_bus_set_primask: the interrupt mask (__disable_irq and
 *    __enable_irq).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t vibrane_bus_read(uint32_t addr, uint32_t size);
void vibrane_bus_write(uint32_t addr, uint32_t value, uint32_t size);
void vibrane_bus_idle(void);
void vibrane_bus_set_primask(uint32_t masked);
#ifdef __cplusplus
[[noreturn]]
#endif
void vibrane_bus_park(const char *where);

#ifdef __cplusplus
}
#endif
