/*
 * The host build's side of the register access layer and of the board
 * hooks.
 *
 * On the target every register access of the HAL and the board code is a
 * plain volatile access at the chip address, a wait point is empty and a
 * halt spins. In the host build (VIBRANE_HOST defined) the same places
 * call these functions instead; the simulated board implements them,
 * dispatches each access to the peripheral model mapped at that address
 * and charges board time.
 *
 * Contract:
 *  - vibrane_bus_read / vibrane_bus_write: one access of `size` bytes
 *    (1, 2 or 4) at the chip address `addr`, exactly as the core would make
 *    it. Pending interrupts the firmware may take (SysTick) are taken
 *    between two accesses, by calling the firmware's handler.
 *  - vibrane_bus_wait_point: called once in every iteration of every
 *    waiting loop (board_wait_point): the flag polls of the HAL, HAL_Delay's
 *    loop re-reading uwTick, the counted busy wait of the sampling loop. An
 *    iteration that made a register access has been charged by it; one
 *    that made none is charged here, and a long run of those is taken as a
 *    wait for an interrupt and skips to the next event, so waits take board
 *    time but next to no wall time. Pending interrupts may be taken here.
 *    A poll that reads the same register with the same value many times
 *    over without a wait point between is a firmware defect the layer
 *    reports.
 *  - vibrane_bus_halt: called by an endless stop (board_halt) with the
 *    stop's name ("Error_Handler", "HardFault_Handler", ...); it ends the
 *    run and never returns.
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
void vibrane_bus_wait_point(void);
/* Idle points that may pass before the next event without the layer
 * looking: board_wait_point counts them down inline, so an iteration of a
 * busy wait costs what the loop costs natively. */
extern uint64_t vibrane_bus_idle_credit;
/* Nonzero when a counted wait point may take several of those idle points
 * at once (the board fast-forwards); zero runs every iteration. */
extern uint8_t vibrane_bus_counted_skip;
void vibrane_bus_set_primask(uint32_t masked);
#ifdef __cplusplus
[[noreturn]] void vibrane_bus_halt(const char* where);
#else
_Noreturn void vibrane_bus_halt(const char* where);
#endif

#ifdef __cplusplus
}
#endif
