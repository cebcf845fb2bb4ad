#include "sim/core.h"

#include "sim/board.h"

namespace sim {

// --- SysTick ------------------------------------------------------------

namespace {
constexpr Reg<SysTickTimer> kSysTickRegs[] = {
    // ENABLE, TICKINT, CLKSOURCE; COUNTFLAG is read-only (cleared by the read).
    {"CTRL", SysTickTimer::CTRL, 0x00000000, 0x00000007, 0x00010007, &SysTickTimer::read_ctrl,
     &SysTickTimer::write_ctrl},
    {"LOAD", SysTickTimer::LOAD, 0x00000000, 0x00FFFFFF, 0x00FFFFFF, nullptr, &SysTickTimer::write_load},
    {"VAL", SysTickTimer::VAL, 0x00000000, 0x00FFFFFF, 0xFFFFFFFF, &SysTickTimer::read_val, &SysTickTimer::write_val},
    // 10500 counts of HCLK/8 per millisecond at 84 MHz.
    {"CALIB", SysTickTimer::CALIB, 0x00002904, 0, 0, nullptr, nullptr, true},
};
}  // namespace

SysTickTimer::SysTickTimer(Board& board) : TablePeripheral(board, "SysTick", kBase, 0x10, kSysTickRegs) {}

uint64_t SysTickTimer::board_cycles() const { return board_.cycles(); }

void SysTickTimer::sync() {
  if (!enabled()) {
    next_wrap_ = kNever;
    return;
  }
  const uint64_t now = board_.cycles() / divider();
  if (now <= at_) {
    next_wrap_ = reg(LOAD) == 0 ? kNever : (at_ + (val_ > 0 ? val_ : uint64_t{reg(LOAD)} + 1u)) * divider();
    return;
  }
  uint64_t elapsed = now - at_;
  at_ = now;
  const uint64_t period = uint64_t{reg(LOAD)} + 1u;
  uint64_t ticks = 0;
  if (val_ > 0) {
    if (elapsed < val_) {
      val_ -= static_cast<uint32_t>(elapsed);
      next_wrap_ = (at_ + val_) * divider();
      return;
    }
    elapsed -= val_;
    ticks = 1;  // reached 0 from 1
  }
  if (period == 1) {
    val_ = 0;  // a reload value of 0 stops the counter at 0
  } else {
    ticks += elapsed / period;
    const uint64_t r = elapsed % period;
    val_ = r == 0 ? 0u : static_cast<uint32_t>(period - r);
  }
  if (ticks) {
    wraps_ += ticks;
    countflag_ = true;
    if (reg(CTRL) & 2u) pending_ = true;
  }
  next_wrap_ = reg(LOAD) == 0 ? kNever : (at_ + (val_ > 0 ? val_ : uint64_t{reg(LOAD)} + 1u)) * divider();
}

uint64_t SysTickTimer::next_wrap_cycle() {
  if (!enabled() || reg(LOAD) == 0) return kNever;
  sync();
  const uint64_t to_go = val_ > 0 ? val_ : uint64_t{reg(LOAD)} + 1u;
  return (at_ + to_go) * divider();
}

uint32_t SysTickTimer::read_ctrl(uint32_t, uint32_t stored) {
  sync();
  const uint32_t v = (stored & 7u) | (countflag_ ? 0x10000u : 0u);
  countflag_ = false;
  return v;
}

uint32_t SysTickTimer::write_ctrl(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  sync();
  const uint32_t m = 7u & lanes;
  const uint32_t v = (stored & ~m) | (written & m);
  reg(CTRL) = v;
  at_ = board_.cycles() / divider();
  sync();
  board_.reschedule();
  return v;
}

uint32_t SysTickTimer::write_load(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  sync();
  const uint32_t m = 0x00FFFFFFu & lanes;
  reg(LOAD) = (stored & ~m) | (written & m);
  sync();
  return reg(LOAD);
}

uint32_t SysTickTimer::read_val(uint32_t, uint32_t) {
  sync();
  return val_;
}

uint32_t SysTickTimer::write_val(uint32_t, uint32_t, uint32_t, uint32_t) {
  sync();
  val_ = 0;  // any write clears the counter and COUNTFLAG
  at_ = board_.cycles() / divider();
  countflag_ = false;
  sync();
  return 0;
}

// --- SCB ----------------------------------------------------------------

namespace {
constexpr uint32_t PENDSTCLR = 1u << 25, PENDSTSET = 1u << 26, PENDSVCLR = 1u << 27, PENDSVSET = 1u << 28;

constexpr Reg<Scb> kScbRegs[] = {
    {"CPUID", Scb::CPUID, 0x410FC241, 0, 0, nullptr, nullptr, true},
    {"ICSR", Scb::ICSR, 0x00000000, 0, 0x1E7FFFFF, &Scb::read_icsr, &Scb::write_icsr},
    {"VTOR", Scb::VTOR, 0x00000000, 0x3FFFFF80, 0x3FFFFF80},
    // Written with VECTKEY 0x05FA; reads 0xFA05. Resets are not modelled.
    {"AIRCR", Scb::AIRCR, 0xFA050000, 0x00000700, 0xFFFF0700, nullptr, &Scb::write_aircr},
    // Sleep modes are not modelled.
    {"SCR", Scb::SCR, 0x00000000, 0x00000016, 0x00000000},
    // STKALIGN; the fault traps are not modelled.
    {"CCR", Scb::CCR, 0x00000200, 0x0000031B, 0x00000200},
    // Priority bytes: 4 bits implemented (the lower nibble reads 0).
    {"SHPR1", Scb::SHPR1, 0x00000000, 0x00F0F0F0, 0x00FFFFFF},
    {"SHPR2", Scb::SHPR2, 0x00000000, 0xF0000000, 0xFF000000},
    {"SHPR3", Scb::SHPR3, 0x00000000, 0xF0F00000, 0xFFFF0000},
    // The separate fault exceptions are not modelled.
    {"SHCSR", Scb::SHCSR, 0x00000000, 0x00070000, 0x00000000},
    {"CPACR", Scb::CPACR, 0x00000000, 0x00F00000, 0x00F00000},
};
}  // namespace

Scb::Scb(Board& board) : TablePeripheral(board, "SCB", kBase, 0x90, kScbRegs) {}

uint8_t Scb::priority(int exception) const {
  if (exception < 4 || exception > 15) return 0;
  const uint32_t word = reg(SHPR1 + 4 * static_cast<uint32_t>((exception - 4) / 4));
  return static_cast<uint8_t>(word >> (8 * (exception % 4)));
}

uint32_t Scb::read_icsr(uint32_t, uint32_t) {
  uint32_t v = static_cast<uint32_t>(board_.active_exception()) & 0x1FFu;
  if (auto p = board_.pending_exception()) {
    v |= (static_cast<uint32_t>(p->number) & 0x7Fu) << 12;
    if (p->number >= 16) v |= 1u << 22;
  }
  if (board_.systick().pending()) v |= PENDSTSET;
  if (pendsv_) v |= PENDSVSET;
  return v;
}

uint32_t Scb::write_icsr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t w = written & lanes;
  if (w & PENDSTSET) board_.systick().set_pending(true);
  if (w & PENDSTCLR) board_.systick().set_pending(false);
  if (w & PENDSVSET) pendsv_ = true;
  if (w & PENDSVCLR) pendsv_ = false;
  return stored;
}

uint32_t Scb::write_aircr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  if (lanes != 0xFFFFFFFFu || (written >> 16) != 0x05FAu) {
    board_.report("SCB AIRCR written without VECTKEY 0x05FA (the write is ignored)", true);
    return stored;
  }
  if (written & 0x7u) board_.report("SCB AIRCR: reset requests are not modelled", true);
  return (stored & ~0x700u) | (written & 0x700u);
}

// --- NVIC ---------------------------------------------------------------

namespace {
constexpr Reg<Nvic> kNvicRegs[] = {
    {"ISER0", 0x000, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ISER1", 0x004, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ISER2", 0x008, 0, 0, 0x001FFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ICER0", 0x080, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ICER1", 0x084, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ICER2", 0x088, 0, 0, 0x001FFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ISPR0", 0x100, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ISPR1", 0x104, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ISPR2", 0x108, 0, 0, 0x001FFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ICPR0", 0x180, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ICPR1", 0x184, 0, 0, 0xFFFFFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"ICPR2", 0x188, 0, 0, 0x001FFFFF, &Nvic::read_bits, &Nvic::write_bits},
    {"IABR0", 0x200, 0, 0, 0, &Nvic::read_bits, nullptr, true},
    {"IABR1", 0x204, 0, 0, 0, &Nvic::read_bits, nullptr, true},
    {"IABR2", 0x208, 0, 0, 0, &Nvic::read_bits, nullptr, true},
    {"IPR0", 0x300, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR1", 0x304, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR2", 0x308, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR3", 0x30C, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR4", 0x310, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR5", 0x314, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR6", 0x318, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR7", 0x31C, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR8", 0x320, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR9", 0x324, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR10", 0x328, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR11", 0x32C, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR12", 0x330, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR13", 0x334, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR14", 0x338, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR15", 0x33C, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR16", 0x340, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR17", 0x344, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR18", 0x348, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR19", 0x34C, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR20", 0x350, 0, 0xF0F0F0F0, 0xFFFFFFFF},
    {"IPR21", 0x354, 0, 0x000000F0, 0x000000FF},
};
constexpr uint32_t kImplemented[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0x001FFFFF};
}  // namespace

Nvic::Nvic(Board& board) : TablePeripheral(board, "NVIC", kBase, 0x400, kNvicRegs) {}

bool Nvic::enabled(int irq) const { return (enable_[irq / 32] >> (irq % 32)) & 1u; }
bool Nvic::pending(int irq) const { return (pend_[irq / 32] >> (irq % 32)) & 1u; }

void Nvic::set_pending(int irq, bool on) {
  if (irq < 0 || irq >= kIrqs) return;
  const uint32_t bit = 1u << (irq % 32);
  pend_[irq / 32] = on ? (pend_[irq / 32] | bit) : (pend_[irq / 32] & ~bit);
}

uint8_t Nvic::priority(int irq) const {
  const uint32_t word = reg(0x300 + 4 * static_cast<uint32_t>(irq / 4));
  return static_cast<uint8_t>(word >> (8 * (irq % 4)));
}

uint32_t Nvic::read_bits(uint32_t offset, uint32_t) {
  const uint32_t w = (offset % 0x80) / 4;
  if (offset < 0x100) return enable_[w];
  if (offset < 0x200) return pend_[w];
  return 0;  // nothing is active in this model's view
}

uint32_t Nvic::write_bits(uint32_t offset, uint32_t, uint32_t written, uint32_t lanes) {
  const uint32_t w = (offset % 0x80) / 4;
  const uint32_t bits = written & lanes & kImplemented[w];
  if (offset < 0x080)
    enable_[w] |= bits;
  else if (offset < 0x100)
    enable_[w] &= ~bits;
  else if (offset < 0x180)
    pend_[w] |= bits;
  else
    pend_[w] &= ~bits;
  return 0;
}

}  // namespace sim
