#include "sim/rcc.h"

#include "sim/board.h"

namespace sim {

namespace {
constexpr uint32_t HSION = 1u << 0, HSIRDY = 1u << 1, PLLON = 1u << 24, PLLRDY = 1u << 25;
constexpr uint32_t kCrWritable = 0x050D00F9;               // HSION, HSITRIM, HSEON, HSEBYP, CSSON, PLLON, PLLI2SON
constexpr uint32_t kCrModelled = 0x010000F9 | 0x0A02FF02;  // + the ready flags and HSICAL (read-only)

constexpr Reg<Rcc> kRegs[] = {
    {"CR", Rcc::CR, 0x00000083, kCrWritable, kCrModelled, nullptr, &Rcc::write_cr},
    // Bit 29 is reserved and reads as 1.
    {"PLLCFGR", Rcc::PLLCFGR, 0x24003010, 0x0F437FFF, 0x2F437FFF, nullptr, &Rcc::write_pllcfgr},
    // Modelled: SW, SWS (read-only), HPRE, PPRE1, PPRE2; not: RTCPRE, MCO1/2, I2SSRC.
    {"CFGR", Rcc::CFGR, 0x00000000, 0xFFFFFCF3, 0x0000FCFF, nullptr, &Rcc::write_cfgr},
    // Modelled enables: GPIOA, GPIOB, GPIOC, GPIOH.
    {"AHB1ENR", Rcc::AHB1ENR, 0x00000000, 0x0060109F, 0x00000087},
    // Modelled enables: USART2, I2C1, PWR.
    {"APB1ENR", Rcc::APB1ENR, 0x00000000, 0x10E2C80F, 0x10220000},
    // Modelled enable: SYSCFG.
    {"APB2ENR", Rcc::APB2ENR, 0x00000000, 0x00077931, 0x00004000},
};
}  // namespace

Rcc::Rcc(Board& board) : TablePeripheral(board, "RCC", kBase, 0x400, kRegs) {}

uint32_t Rcc::pll_hz() const {
  const uint32_t cfg = reg(PLLCFGR);
  const uint64_t m = cfg & 0x3Fu, n = (cfg >> 6) & 0x1FFu, p = (((cfg >> 16) & 3u) + 1u) * 2u;
  if (m < 2 || n < 2) return 0;
  return static_cast<uint32_t>(uint64_t{kHsiHz} * n / m / p);
}

uint32_t Rcc::sysclk_hz() const { return system_clock_source() == 2 ? pll_hz() : kHsiHz; }

uint32_t Rcc::hclk_hz() const {
  static constexpr unsigned kShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
  return sysclk_hz() >> kShift[(reg(CFGR) >> 4) & 0xFu];
}

uint32_t Rcc::pclk1_hz() const {
  static constexpr unsigned kShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  return hclk_hz() >> kShift[(reg(CFGR) >> 10) & 7u];
}

uint32_t Rcc::pclk2_hz() const {
  static constexpr unsigned kShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  return hclk_hz() >> kShift[(reg(CFGR) >> 13) & 7u];
}

uint32_t Rcc::write_cr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t m = kCrWritable & lanes;
  uint32_t v = (stored & ~m) | (written & m);
  const bool pll_uses_hsi = (stored & PLLON) && !(reg(PLLCFGR) & (1u << 22));
  // HSI: cannot be stopped while it clocks the system or the running PLL.
  if (!(v & HSION) && (stored & HSION)) {
    if (system_clock_source() == 0 || pll_uses_hsi) {
      v |= HSION;
    } else {
      v &= ~HSIRDY;
      hsi_ready_at_ = kNever;
    }
  } else if ((v & HSION) && !(stored & HSION)) {
    hsi_ready_at_ = board_.now_ps() + kHsiStartupPs;
  }
  // PLL: cannot be stopped while it is the system clock.
  if ((v & PLLON) && !(stored & PLLON)) {
    check_pll_setting();
    pll_ready_at_ = board_.faults().pll_no_lock(board_.now_ps()) ? kNever : board_.now_ps() + kPllLockPs;
  } else if (!(v & PLLON) && (stored & PLLON)) {
    if (system_clock_source() == 2) {
      v |= PLLON;
    } else {
      v &= ~PLLRDY;
      pll_ready_at_ = kNever;
    }
  }
  board_.reschedule();
  return v;
}

void Rcc::check_pll_setting() {
  const uint32_t cfg = reg(PLLCFGR);
  const uint32_t m = cfg & 0x3Fu, n = (cfg >> 6) & 0x1FFu, q = (cfg >> 24) & 0xFu;
  if (cfg & (1u << 22)) {
    board_.report("RCC: the PLL is started from HSE, which the board does not provide", true);
    return;
  }
  if (!(reg(CR) & HSIRDY)) board_.report("RCC: the PLL is started while HSI is not ready", true);
  const uint64_t vco_in = m ? kHsiHz / m : 0, vco = vco_in * n;
  if (m < 2 || vco_in < 950'000 || vco_in > 2'100'000)
    board_.report("RCC PLLCFGR: PLLM " + std::to_string(m) + " gives a VCO input of " + std::to_string(vco_in) +
                      " Hz, outside 1 to 2 MHz",
                  true);
  else if (n < 50 || n > 432 || vco < 192'000'000 || vco > 432'000'000)
    board_.report("RCC PLLCFGR: PLLN " + std::to_string(n) + " gives a VCO of " + std::to_string(vco) +
                      " Hz, outside 192 to 432 MHz",
                  true);
  if (q < 2) board_.report("RCC PLLCFGR: PLLQ " + std::to_string(q) + " is not allowed (2 to 15)", true);
}

uint32_t Rcc::write_pllcfgr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t m = 0x0F437FFFu & lanes;
  const uint32_t v = (stored & ~m) | (written & m);
  if ((reg(CR) & PLLON) && v != stored)
    board_.report("RCC PLLCFGR changed while the PLL is on (allowed only while it is off)", true);
  return v;
}

uint32_t Rcc::write_cfgr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t m = 0xFFFFFCF3u & lanes;
  const uint32_t v = (stored & ~m) | (written & m);
  const uint32_t sw = v & 3u;
  if ((lanes & 3u) && sw == 1) board_.report("RCC CFGR SW selects HSE, which the board does not provide", true);
  if ((lanes & 3u) && sw == 3) board_.report("RCC CFGR SW value 3 is not allowed", true);
  reg(CFGR) = v;
  follow_switch();
  board_.clock_changed();
  return reg(CFGR);
}

void Rcc::follow_switch() {
  uint32_t& cfgr = reg(CFGR);
  const uint32_t sw = cfgr & 3u;
  const bool ready = (sw == 0 && hsi_ready()) || (sw == 2 && pll_ready());
  if (ready && system_clock_source() != sw) cfgr = (cfgr & ~0xCu) | (sw << 2);
}

uint64_t Rcc::deadline_ps() const { return hsi_ready_at_ < pll_ready_at_ ? hsi_ready_at_ : pll_ready_at_; }

void Rcc::on_deadline() {
  const uint64_t now = board_.now_ps();
  if (hsi_ready_at_ <= now) {
    reg(CR) |= HSIRDY;
    hsi_ready_at_ = kNever;
  }
  if (pll_ready_at_ <= now) {
    reg(CR) |= PLLRDY;
    pll_ready_at_ = kNever;
  }
  const uint32_t before = system_clock_source();
  follow_switch();
  if (system_clock_source() != before) board_.clock_changed();
}

}  // namespace sim
