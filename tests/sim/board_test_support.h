// Small helpers for driving the simulated board's models directly, the way
// the firmware's register accesses would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/board.h"

namespace sim_test {

inline constexpr uint32_t RCC = 0x40023800, PWR = 0x40007000, FLASH = 0x40023C00, GPIOA = 0x40020000,
                          GPIOB = 0x40020400, GPIOC = 0x40020800, SYSCFG = 0x40013800, EXTI = 0x40013C00,
                          I2C1 = 0x40005400, USART2 = 0x40004400, SYSTICK = 0xE000E010, SCB = 0xE000ED00,
                          NVIC = 0xE000E100;

inline constexpr uint64_t kUs = 1'000'000;  // picoseconds
inline constexpr uint64_t kMs = 1'000'000'000;

inline uint32_t rd(sim::Board& b, uint32_t addr) { return b.read(addr, 4); }
inline void wr(sim::Board& b, uint32_t addr, uint32_t v) { b.write(addr, v, 4); }
inline void set_bits(sim::Board& b, uint32_t addr, uint32_t bits) { wr(b, addr, rd(b, addr) | bits); }
inline void after(sim::Board& b, uint64_t ps) { b.advance_to_ps(b.now_ps() + ps); }

// Board options for model tests: strict, nothing printed to the console.
inline sim::BoardOptions quiet() {
  sim::BoardOptions o;
  o.console_sink = nullptr;
  return o;
}

inline bool reported(const sim::Board& b, const std::string& needle) {
  for (const auto& r : b.reports())
    if (r.text.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace sim_test
