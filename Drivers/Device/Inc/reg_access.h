/*
 * Register access layer. Every register access of the HAL and the board code
 * goes through these macros and functions.
 *
 *   REG_READ(GPIOA, ODR)             read a register
 *   REG_WRITE(GPIOA, BSRR, v)        write a register
 *   REG_SET(RCC, AHB1ENR, bits)      read, OR in bits, write back
 *   REG_CLEAR(I2C1, CR1, bits)       read, clear bits, write back
 *   REG_MODIFY(RCC, CFGR, clr, set)  read, clear, set, write back
 *
 * The first argument is a peripheral pointer of the device header (GPIOA,
 * hi2c->Instance, ...), the second the register's member name (an array
 * element such as AFR[1] is fine). The address is computed as an integer,
 * base address plus the member's offset, so nothing dereferences the
 * pointer on the host. Every access is a 32-bit word access.
 *
 * On the target (VIBRANE_HOST not defined) an access is a plain volatile
 * load or store at that address. In the host build each access calls the
 * simulated board's bus (vibrane_bus.h).
 *
 * The core intrinsics (__disable_irq, __enable_irq, __NOP, __DSB, __ISB)
 * live here too. Waiting loops and endless stops have their own hooks
 * (board_hooks.h).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef VIBRANE_HOST
#include "vibrane_bus.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Chip address of register `member` of the peripheral `periph`. */
#define REG_ADDR(periph, member) ((uint32_t)(uintptr_t)(periph) + (uint32_t)offsetof(__typeof__(*(periph)), member))

#ifdef VIBRANE_HOST

static inline uint32_t reg_read32(uint32_t addr) { return vibrane_bus_read(addr, 4U); }
static inline void reg_write32(uint32_t addr, uint32_t value) { vibrane_bus_write(addr, value, 4U); }

static inline void __disable_irq(void) { vibrane_bus_set_primask(1U); }
static inline void __enable_irq(void) { vibrane_bus_set_primask(0U); }
/* Barriers and no-ops have nothing to order on the simulated bus, which
 * completes every access in program order. */
static inline void __NOP(void) {}
static inline void __DSB(void) {}
static inline void __ISB(void) {}

#else /* target */

static inline uint32_t reg_read32(uint32_t addr) { return *(volatile uint32_t*)(uintptr_t)addr; }
static inline void reg_write32(uint32_t addr, uint32_t value) { *(volatile uint32_t*)(uintptr_t)addr = value; }

static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline void __NOP(void) { __asm volatile("nop"); }
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }

#endif /* VIBRANE_HOST */

#define REG_READ(periph, member) reg_read32(REG_ADDR(periph, member))
#define REG_WRITE(periph, member, value) reg_write32(REG_ADDR(periph, member), (uint32_t)(value))
#define REG_SET(periph, member, bits) \
  reg_write32(REG_ADDR(periph, member), reg_read32(REG_ADDR(periph, member)) | (uint32_t)(bits))
#define REG_CLEAR(periph, member, bits) \
  reg_write32(REG_ADDR(periph, member), reg_read32(REG_ADDR(periph, member)) & ~(uint32_t)(bits))
#define REG_MODIFY(periph, member, clear_bits, set_bits) \
  reg_write32(REG_ADDR(periph, member),                  \
              (reg_read32(REG_ADDR(periph, member)) & ~(uint32_t)(clear_bits)) | (uint32_t)(set_bits))

#ifdef __cplusplus
}
#endif
