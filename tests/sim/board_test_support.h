// Small helpers for driving the simulated board's models directly, the way
// the firmware's register accesses would. The addresses come from the
// board map.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "sim/board.h"
#include "sim/board_map.h"
#include "sim/pin_routing.h"

namespace sim_test {

inline constexpr uint32_t base_of(sim::BlockId id) { return sim::block_of(id).base; }

inline constexpr uint32_t RCC = base_of(sim::BlockId::Rcc), PWR = base_of(sim::BlockId::Pwr),
                          FLASH = base_of(sim::BlockId::Flash), GPIOA = base_of(sim::BlockId::GpioA),
                          GPIOB = base_of(sim::BlockId::GpioB), GPIOC = base_of(sim::BlockId::GpioC),
                          SYSCFG = base_of(sim::BlockId::Syscfg), EXTI = base_of(sim::BlockId::Exti),
                          I2C1 = base_of(sim::BlockId::I2c1), USART2 = base_of(sim::BlockId::Usart2),
                          SYSTICK = base_of(sim::BlockId::SysTick), SCB = base_of(sim::BlockId::Scb),
                          NVIC = base_of(sim::BlockId::Nvic);

inline constexpr uint64_t kUs = 1'000'000;  // picoseconds
inline constexpr uint64_t kMs = 1'000'000'000;

inline uint32_t rd(sim::Board& b, uint32_t addr) { return b.read(addr, 4); }
inline void wr(sim::Board& b, uint32_t addr, uint32_t v) { b.write(addr, v, 4); }
inline void set_bits(sim::Board& b, uint32_t addr, uint32_t bits) { wr(b, addr, rd(b, addr) | bits); }
inline void after(sim::Board& b, uint64_t ps) { b.advance_to_ps(b.now_ps() + ps); }

// Lets board time pass a microsecond at a time until I2C1's SR1 shows one
// of `bits`, for at most 2 ms.
inline void wait_i2c1_sr1(sim::Board& b, uint32_t bits) {
  const uint32_t sr1 = I2C1 + 0x14;
  for (int i = 0; i < 2000 && !(rd(b, sr1) & bits); ++i) after(b, kUs);
  ASSERT_NE(rd(b, sr1) & bits, 0u) << "SR1 never showed " << bits;
}

// Hands `pins` to their peripheral as the firmware's pin set-up does: the
// port clocked, alternate function, open drain where the line needs it.
template <std::size_t N>
inline void route_pins(sim::Board& b, const sim::PeripheralPin (&pins)[N]) {
  for (const sim::PeripheralPin& p : pins) {
    const uint32_t port = sim::gpio_block(p.port).base, n = p.pin;
    set_bits(b, RCC + 0x30, 1u << (p.port - 'A'));
    wr(b, port + 0x00, (rd(b, port + 0x00) & ~(3u << (2 * n))) | (2u << (2 * n)));
    const uint32_t afr = port + (n < 8 ? 0x20 : 0x24), shift = 4 * (n % 8);
    wr(b, afr, (rd(b, afr) & ~(0xFu << shift)) | (uint32_t{p.alternate} << shift));
    if (p.open_drain) set_bits(b, port + 0x04, 1u << n);
  }
}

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

// A test name made of the letters and digits of a case's text.
inline std::string case_name(std::string text) {
  for (char& ch : text)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return text;
}

}  // namespace sim_test
