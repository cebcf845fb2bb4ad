// RCC: oscillator and PLL start-up in board time, the system clock switch,
// the derived bus clocks and the checks of settings the chip does not allow.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "sim/core.h"
#include "sim/rcc.h"

namespace clock_test {

using namespace sim_test;

constexpr uint32_t PLLON = 1u << 24, PLLRDY = 1u << 25;

// PLL /16 * 336 / 4 from HSI: 84 MHz; Q = 7.
constexpr uint32_t kPll84 = 16u | (336u << 6) | (1u << 16) | (7u << 24);

void start_pll(sim::Board& b) {
  wr(b, RCC + 0x04, kPll84);
  set_bits(b, RCC + 0x00, PLLON);
}

TEST(Clock, PllBecomesReadyAfterItsLockTime) {
  sim::Board b(quiet());
  start_pll(b);
  const uint64_t t0 = b.now_ps();
  b.advance_to_ps(t0 + sim::Rcc::kPllLockPs - kUs);
  EXPECT_EQ(rd(b, RCC) & PLLRDY, 0u);
  b.advance_to_ps(t0 + sim::Rcc::kPllLockPs);
  EXPECT_EQ(rd(b, RCC) & PLLRDY, PLLRDY);
  EXPECT_TRUE(b.reports().empty());
}

TEST(Clock, HsiStaysOnWhileItClocksTheSystem) {
  sim::Board b(quiet());
  wr(b, RCC, 0x80);  // HSION cleared while HSI is SYSCLK: the hardware keeps it
  EXPECT_EQ(rd(b, RCC) & 3u, 3u);
}

TEST(Clock, SwitchWaitsForThePllAndChangesHclk) {
  sim::Board b(quiet());
  wr(b, FLASH, 2);            // two wait states first
  wr(b, RCC + 0x08, 0x1000);  // APB1 /2
  start_pll(b);
  set_bits(b, RCC + 0x08, 2);  // SW = PLL before it is ready
  EXPECT_EQ(rd(b, RCC + 0x08) & 0xCu, 0u);
  EXPECT_EQ(b.hclk_hz(), 16'000'000u);
  after(b, sim::Rcc::kPllLockPs);
  EXPECT_EQ(rd(b, RCC + 0x08) & 0xCu, 0x8u);  // SWS follows
  EXPECT_EQ(b.hclk_hz(), 84'000'000u);
  EXPECT_EQ(b.rcc().pclk1_hz(), 42'000'000u);
  EXPECT_EQ(b.rcc().pclk2_hz(), 84'000'000u);
  EXPECT_TRUE(b.reports().empty());

  // Board time now advances at 84 MHz: 84 cycles per microsecond.
  const uint64_t c0 = b.cycles(), t0 = b.now_ps();
  b.advance_cycles(84'000'000);
  EXPECT_EQ(b.cycles() - c0, 84'000'000u);
  EXPECT_NEAR(static_cast<double>(b.now_ps() - t0), 1e12, 2.0);
}

TEST(Clock, TooFewWaitStatesAndFastApb1AreReported) {
  sim::Board b(quiet());
  start_pll(b);
  after(b, sim::Rcc::kPllLockPs);
  set_bits(b, RCC + 0x08, 2);
  EXPECT_TRUE(reported(b, "flash wait states"));
  EXPECT_TRUE(reported(b, "PCLK1 84 MHz exceeds 42 MHz"));
}

TEST(Clock, PllOutsideTheVcoRangeIsReported) {
  sim::Board b(quiet());
  wr(b, RCC + 0x04, 16u | (100u << 6) | (1u << 16) | (7u << 24));  // VCO 100 MHz
  set_bits(b, RCC + 0x00, PLLON);
  EXPECT_TRUE(reported(b, "VCO"));
}

TEST(Clock, NoLockFaultKeepsPllNotReady) {
  sim::BoardOptions o = quiet();
  o.faults.push_back(sim::parse_fault("pll-no-lock"));
  sim::Board b(o);
  start_pll(b);
  after(b, 100 * kMs);
  EXPECT_EQ(rd(b, RCC) & PLLRDY, 0u);
}

TEST(Clock, PllConfigurationWhileRunningIsReported) {
  sim::Board b(quiet());
  start_pll(b);
  wr(b, RCC + 0x04, kPll84 ^ (1u << 6));
  EXPECT_TRUE(reported(b, "PLLCFGR changed while the PLL is on"));
}

}  // namespace clock_test
