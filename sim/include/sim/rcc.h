// Reset and clock control (RCC): the internal oscillator, the main PLL, the
// system clock switch, the bus prescalers and the peripheral clock enables.
// The model derives SYSCLK, HCLK, PCLK1 and PCLK2 from its registers; HSI
// and PLL become ready after their start-up times.
#pragma once

#include "sim/peripheral.h"

namespace sim {

class Rcc : public TablePeripheral<Rcc> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Rcc).base;
  static constexpr uint32_t CR = 0x00, PLLCFGR = 0x04, CFGR = 0x08, CIR = 0x0C, AHB1RSTR = 0x10, AHB1ENR = 0x30,
                            APB1ENR = 0x40, APB2ENR = 0x44, CSR = 0x74;
  // Start-up times (datasheet typical values).
  static constexpr uint64_t kHsiStartupPs = 2'000'000;  // 2 us
  static constexpr uint64_t kPllLockPs = 100'000'000;   // 100 us
  static constexpr uint32_t kHsiHz = 16'000'000;

  explicit Rcc(Board& board);

  uint32_t sysclk_hz() const;
  uint32_t hclk_hz() const;
  uint32_t pclk1_hz() const;
  uint32_t pclk2_hz() const;
  // The PLL's P output for the current PLLCFGR (0 when the setting is invalid).
  uint32_t pll_hz() const;
  bool ahb1_enabled(unsigned bit) const { return (reg(AHB1ENR) >> bit) & 1u; }
  bool apb1_enabled(unsigned bit) const { return (reg(APB1ENR) >> bit) & 1u; }
  bool apb2_enabled(unsigned bit) const { return (reg(APB2ENR) >> bit) & 1u; }
  // The enable bit a block of the board map hangs on (true for none).
  // Inline: every access to a gated block asks.
  bool clock_enabled(const ClockEnable& clock) const {
    switch (clock.gate) {
      case ClockGate::None: return true;
      case ClockGate::Ahb1: return ahb1_enabled(clock.bit);
      case ClockGate::Apb1: return apb1_enabled(clock.bit);
      case ClockGate::Apb2: return apb2_enabled(clock.bit);
    }
    return false;
  }
  bool hsi_ready() const { return reg(CR) & (1u << 1); }
  bool pll_ready() const { return reg(CR) & (1u << 25); }
  // 0 HSI, 2 PLL: the clock actually selected (CFGR SWS).
  uint32_t system_clock_source() const { return (reg(CFGR) >> 2) & 3u; }

  uint64_t deadline_ps() const override;
  void on_deadline() override;

 public:
  // Register hooks, named in the model's register table.
  void cr_written(const Write& w);
  void pllcfgr_written(const Write& w);
  void cfgr_written(const Write& w);

 private:
  void check_pll_setting();
  void follow_switch();
  uint32_t apb_hz(unsigned ppre_shift) const;

  // PCLK1 as of these CFGR and PLLCFGR values.
  mutable bool pclk1_valid_ = false;
  mutable uint32_t pclk1_cfgr_ = 0, pclk1_pllcfgr_ = 0, pclk1_hz_ = 0;

  uint64_t hsi_ready_at_ = kNever;
  uint64_t pll_ready_at_ = kNever;
};

}  // namespace sim
