/*
 * Models the clock tree: bus frequencies are worked out from the register contents, and write
 * hooks apply the rules for oscillators and the clock switch. Starting HSI or the PLL sets a time
 * at which it becomes ready; on_deadline then raises the ready flag and lets a waiting switch
 * complete. SW is what the firmware asks for and SWS what is in use, and the frequencies follow
 * the latter. The board is told whenever a deadline or a clock may have changed.
 */
#include "sim/rcc.h"

#include "sim/board.h"

namespace sim {

namespace {
constexpr uint32_t HSION = 1u << 0, HSIRDY = 1u << 1, HSITRIM = 0x1Fu << 3, HSICAL = 0xFFu << 8, HSEON = 1u << 16,
                   HSERDY = 1u << 17, HSEBYP = 1u << 18, CSSON = 1u << 19, PLLON = 1u << 24, PLLRDY = 1u << 25,
                   PLLI2SON = 1u << 26, PLLI2SRDY = 1u << 27;
constexpr uint32_t PLLM = 0x3Fu, PLLN = 0x1FFu << 6, PLLP = 3u << 16, PLLSRC = 1u << 22, PLLQ = 0xFu << 24;
constexpr uint32_t SW = 3u << 0, SWS = 3u << 2, HPRE = 0xFu << 4, PPRE1 = 7u << 10, PPRE2 = 7u << 13,
                   RTCPRE = 0x1Fu << 16, MCO1 = 3u << 21, I2SSRC = 1u << 23, MCO1PRE = 7u << 24, MCO2PRE = 7u << 27,
                   MCO2 = 3u << 30;

// The board has no HSE crystal, the clock security system and the I2S PLL
// are not modelled.
constexpr Field kCrUnmodelled[] = {{"HSEON", HSEON}, {"HSEBYP", HSEBYP}, {"CSSON", CSSON}, {"PLLI2SON", PLLI2SON}};
constexpr Field kCfgrUnmodelled[] = {{"RTCPRE", RTCPRE},   {"MCO1", MCO1},       {"I2SSRC", I2SSRC},
                                     {"MCO1PRE", MCO1PRE}, {"MCO2PRE", MCO2PRE}, {"MCO2", MCO2}};
// The enables of the blocks the board map has are modelled; these not.
constexpr Field kAhb1enrUnmodelled[] = {
    {"GPIODEN", 1u << 3}, {"GPIOEEN", 1u << 4}, {"CRCEN", 1u << 12}, {"DMA1EN", 1u << 21}, {"DMA2EN", 1u << 22}};
constexpr Field kApb1enrUnmodelled[] = {{"TIM2EN", 1u << 0},  {"TIM3EN", 1u << 1},  {"TIM4EN", 1u << 2},
                                        {"TIM5EN", 1u << 3},  {"WWDGEN", 1u << 11}, {"SPI2EN", 1u << 14},
                                        {"SPI3EN", 1u << 15}, {"I2C2EN", 1u << 22}, {"I2C3EN", 1u << 23}};
constexpr Field kApb2enrUnmodelled[] = {
    {"TIM1EN", 1u << 0},  {"USART1EN", 1u << 4}, {"USART6EN", 1u << 5}, {"ADC1EN", 1u << 8},   {"SDIOEN", 1u << 11},
    {"SPI1EN", 1u << 12}, {"SPI4EN", 1u << 13},  {"TIM9EN", 1u << 16},  {"TIM10EN", 1u << 17}, {"TIM11EN", 1u << 18}};

// HSIRDY, PLLRDY and SWS are listed as read-only, so only the code below moves them, through
// reg(). CR's reset value 0x83 means HSI on and ready with HSITRIM at 16; that of PLLCFGR gives
// PLLM 16, PLLN 192 and PLLQ 4.
constexpr Reg<Rcc> kRegs[] = {
    {.name = "CR",
     .offset = Rcc::CR,
     .reset = 0x00000083,
     .bits = {.rw = HSION | HSITRIM | HSEON | HSEBYP | CSSON | PLLON | PLLI2SON,
              .r = HSIRDY | HSICAL | HSERDY | PLLRDY | PLLI2SRDY},
     .unmodelled = kCrUnmodelled,
     .on_write = &Rcc::cr_written},
    // Bit 29 is reserved and reads as 1.
    {.name = "PLLCFGR",
     .offset = Rcc::PLLCFGR,
     .reset = 0x24003010,
     .bits = {.rw = PLLM | PLLN | PLLP | PLLSRC | PLLQ, .r = 1u << 29},
     .on_write = &Rcc::pllcfgr_written},
    {.name = "CFGR",
     .offset = Rcc::CFGR,
     .bits = {.rw = SW | HPRE | PPRE1 | PPRE2 | RTCPRE | MCO1 | I2SSRC | MCO1PRE | MCO2PRE | MCO2, .r = SWS},
     .unmodelled = kCfgrUnmodelled,
     .on_write = &Rcc::cfgr_written},
    {.name = "CIR", .offset = Rcc::CIR, .kind = RegKind::NotModelled},
    {.name = "AHB1RSTR", .offset = Rcc::AHB1RSTR, .kind = RegKind::NotModelled},
    {.name = "AHB1ENR",
     .offset = Rcc::AHB1ENR,
     .bits = {.rw = enable_bits(ClockGate::Ahb1) | mask_of(kAhb1enrUnmodelled)},
     .unmodelled = kAhb1enrUnmodelled},
    {.name = "APB1ENR",
     .offset = Rcc::APB1ENR,
     .bits = {.rw = enable_bits(ClockGate::Apb1) | mask_of(kApb1enrUnmodelled)},
     .unmodelled = kApb1enrUnmodelled},
    {.name = "APB2ENR",
     .offset = Rcc::APB2ENR,
     .bits = {.rw = enable_bits(ClockGate::Apb2) | mask_of(kApb2enrUnmodelled)},
     .unmodelled = kApb2enrUnmodelled},
    {.name = "CSR", .offset = Rcc::CSR, .kind = RegKind::NotModelled},
};
}  // namespace

Rcc::Rcc(Board& board) : TablePeripheral(board, block_of(BlockId::Rcc), kRegs) {}

uint32_t Rcc::pll_hz() const {
  const uint32_t cfg = reg(PLLCFGR);
  // The PLLP codes 0 to 3 stand for division by 2, 4, 6 and 8.
  const uint64_t m = cfg & PLLM, n = (cfg & PLLN) >> 6, p = (((cfg & PLLP) >> 16) + 1u) * 2u;
  // Dividers that are not allowed give 0 Hz, which also keeps PLLM 0 out of the division.
  if (m < 2 || n < 2) return 0;
  // Multiplied in 64 bits, since HSI times PLLN can exceed 32. From 16 MHz, PLLM 16, PLLN 336 and
  // PLLP code 1 give 84 MHz.
  return static_cast<uint32_t>(uint64_t{kHsiHz} * n / m / p);
}

uint32_t Rcc::sysclk_hz() const { return system_clock_source() == 2 ? pll_hz() : kHsiHz; }

uint32_t Rcc::hclk_hz() const {
  // HPRE codes below 8 do not divide. The shift jumps from 4 to 6 because the chip has no division
  // by 32: code 11 divides by 16, code 12 by 64.
  static constexpr unsigned kShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
  return sysclk_hz() >> kShift[(reg(CFGR) & HPRE) >> 4];
}

// ppre_shift is the position of the prescaler field in CFGR, 10 for PPRE1 and 13 for PPRE2. Codes
// 0 to 3 do not divide; 4 to 7 divide by 2 to 16.
uint32_t Rcc::apb_hz(unsigned ppre_shift) const {
  static constexpr unsigned kShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  return hclk_hz() >> kShift[(reg(CFGR) >> ppre_shift) & 7u];
}

uint32_t Rcc::pclk1_hz() const {
  // Asked for every I2C condition and byte: worked out again only when the
  // registers it follows from have changed.
  const uint32_t cfgr = reg(CFGR), pllcfgr = reg(PLLCFGR);
  // These two registers are the whole key: if the frequency comes to depend on anything else, that
  // must be compared here too. SWS is part of CFGR, so a completed switch is noticed as well.
  if (!pclk1_valid_ || cfgr != pclk1_cfgr_ || pllcfgr != pclk1_pllcfgr_) {
    pclk1_cfgr_ = cfgr;
    pclk1_pllcfgr_ = pllcfgr;
    pclk1_hz_ = apb_hz(10);
    pclk1_valid_ = true;
  }
  return pclk1_hz_;
}
uint32_t Rcc::pclk2_hz() const { return apb_hz(13); }

// Runs with the new value already in CR, so a stop that the chip refuses is undone by setting the
// bit again.
void Rcc::cr_written(const Write& w) {
  uint32_t& cr = reg(CR);
  // Taken from the state before the write: clearing HSION and PLLON together still counts the PLL
  // as running from HSI, and HSI stays on.
  const bool pll_uses_hsi = (w.before & PLLON) && !(reg(PLLCFGR) & PLLSRC);
  // HSI: cannot be stopped while it clocks the system or the running PLL.
  if (w.fell(HSION)) {
    if (system_clock_source() == 0 || pll_uses_hsi) {
      cr |= HSION;
    } else {
      // The pending start is dropped along with the flag, or on_deadline would later mark a
      // stopped oscillator as ready.
      cr &= ~HSIRDY;
      hsi_ready_at_ = kNever;
    }
  } else if (w.rose(HSION)) {
    hsi_ready_at_ = board_.now_ps() + kHsiStartupPs;
  }
  // PLL: cannot be stopped while it is the system clock.
  if (w.rose(PLLON)) {
    check_pll_setting();
    // An injected fault leaves the PLL without a deadline, so PLLRDY never comes from this start.
    // A bad setting is only reported, and the PLL still locks.
    pll_ready_at_ = board_.faults().pll_no_lock(board_.now_ps()) ? kNever : board_.now_ps() + kPllLockPs;
  } else if (w.fell(PLLON)) {
    if (system_clock_source() == 2) {
      cr |= PLLON;
    } else {
      cr &= ~PLLRDY;
      pll_ready_at_ = kNever;
    }
  }
  // Either ready time may have moved, so the board has to look at deadline_ps again.
  board_.reschedule();
}

void Rcc::check_pll_setting() {
  const uint32_t cfg = reg(PLLCFGR);
  const uint32_t m = cfg & PLLM, n = (cfg & PLLN) >> 6, q = (cfg & PLLQ) >> 24;
  if (cfg & PLLSRC) {
    board_.report(ReportKind::GuestError, "RCC: the PLL is started from HSE, which the board does not provide");
    return;
  }
  if (!(reg(CR) & HSIRDY)) board_.report(ReportKind::GuestError, "RCC: the PLL is started while HSI is not ready");
  // PLLM 16 turns 16 MHz into an input of 1 MHz, and PLLN 336 makes that a VCO of 336 MHz. PLLM 0
  // is given an input of 0, which the next test reports. PLLN is judged only when the input is in
  // range.
  const uint64_t vco_in = m ? kHsiHz / m : 0, vco = vco_in * n;
  if (m < 2 || vco_in < 950'000 || vco_in > 2'100'000)
    board_.report(ReportKind::ChipRule, "RCC PLLCFGR: PLLM " + std::to_string(m) + " gives a VCO input of " +
                                            std::to_string(vco_in) + " Hz, outside 1 to 2 MHz");
  else if (n < 50 || n > 432 || vco < 192'000'000 || vco > 432'000'000)
    board_.report(ReportKind::ChipRule, "RCC PLLCFGR: PLLN " + std::to_string(n) + " gives a VCO of " +
                                            std::to_string(vco) + " Hz, outside 192 to 432 MHz");
  if (q < 2)
    board_.report(ReportKind::ChipRule, "RCC PLLCFGR: PLLQ " + std::to_string(q) + " is not allowed (2 to 15)");
}

void Rcc::pllcfgr_written(const Write& w) {
  // Writing the same value again is allowed. A real change is reported but stays in the register.
  if ((reg(CR) & PLLON) && w.after != w.before)
    board_.report(ReportKind::ChipRule, "RCC PLLCFGR changed while the PLL is on (allowed only while it is off)");
}

void Rcc::cfgr_written(const Write& w) {
  // Only a write that touches the byte with SW is judged, so a narrow write elsewhere in CFGR does
  // not repeat the report.
  if (w.lanes & SW) {
    const uint32_t sw = w.after & SW;
    if (sw == 1) board_.report(ReportKind::GuestError, "RCC CFGR SW selects HSE, which the board does not provide");
    if (sw == 3) board_.report(ReportKind::ChipRule, "RCC CFGR SW value 3 is not allowed");
  }
  follow_switch();
  // Told on every write, even without a switch, because the prescalers are in this register too.
  board_.clock_changed();
}

// Copies SW to SWS once the chosen source is ready. With SW at 2 before the PLL has locked, SWS
// keeps the old source until on_deadline calls again. SW values 1 and 3 never count as ready, so
// they leave the clock as it is.
void Rcc::follow_switch() {
  uint32_t& cfgr = reg(CFGR);
  const uint32_t sw = cfgr & SW;
  const bool ready = (sw == 0 && hsi_ready()) || (sw == 2 && pll_ready());
  if (ready && system_clock_source() != sw) cfgr = (cfgr & ~SWS) | (sw << 2);
}

uint64_t Rcc::deadline_ps() const { return hsi_ready_at_ < pll_ready_at_ ? hsi_ready_at_ : pll_ready_at_; }

void Rcc::on_deadline() {
  const uint64_t now = board_.now_ps();
  // Both sources can fall due in one call. Setting the time to kNever keeps the same start from
  // firing twice.
  if (hsi_ready_at_ <= now) {
    reg(CR) |= HSIRDY;
    hsi_ready_at_ = kNever;
  }
  if (pll_ready_at_ <= now) {
    reg(CR) |= PLLRDY;
    pll_ready_at_ = kNever;
  }
  // The source is compared around the switch so that a ready flag alone does not announce a clock
  // change.
  const uint32_t before = system_clock_source();
  follow_switch();
  if (system_clock_source() != before) board_.clock_changed();
}

}  // namespace sim
