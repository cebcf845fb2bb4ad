#include "sim/core.h"

#include "sim/board.h"

namespace sim {

// --- SysTick ------------------------------------------------------------

namespace {
constexpr uint32_t ENABLE = 1u << 0, TICKINT = 1u << 1, CLKSOURCE = 1u << 2, COUNTFLAG = 1u << 16;
constexpr uint32_t kCounter = 0x00FFFFFF;

constexpr Reg<SysTickTimer> kSysTickRegs[] = {
    // COUNTFLAG is cleared by the read.
    {.name = "CTRL",
     .offset = SysTickTimer::CTRL,
     .bits = {.rw = ENABLE | TICKINT | CLKSOURCE, .r = COUNTFLAG},
     .on_read = &SysTickTimer::read_ctrl,
     .on_write = &SysTickTimer::ctrl_written},
    {.name = "LOAD", .offset = SysTickTimer::LOAD, .bits = {.rw = kCounter}, .on_write = &SysTickTimer::load_written},
    // Any write clears the counter and COUNTFLAG.
    {.name = "VAL",
     .offset = SysTickTimer::VAL,
     .bits = {.w = kCounter},
     .on_read = &SysTickTimer::read_val,
     .on_write = &SysTickTimer::val_written},
    // 10500 counts of HCLK/8 per millisecond at 84 MHz.
    {.name = "CALIB", .offset = SysTickTimer::CALIB, .reset = 0x00002904, .kind = RegKind::ReadOnly},
};
}  // namespace

SysTickTimer::SysTickTimer(Board& board)
    : TablePeripheral(board, block_of(BlockId::SysTick), kSysTickRegs), board_cycles_(&board.cycle_count()) {}

void SysTickTimer::sync() {
  if (!enabled()) {
    next_wrap_ = kNever;
    return;
  }
  const uint64_t now = board_.cycles() / divider();
  if (now <= at_) {
    next_wrap_ = load_ == 0 ? kNever : (at_ + (val_ > 0 ? val_ : uint64_t{load_} + 1u)) * divider();
    return;
  }
  uint64_t elapsed = now - at_;
  at_ = now;
  const uint64_t period = uint64_t{load_} + 1u;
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
    if (ctrl_ & TICKINT) pending_ = true;
  }
  next_wrap_ = load_ == 0 ? kNever : (at_ + (val_ > 0 ? val_ : uint64_t{load_} + 1u)) * divider();
}

uint64_t SysTickTimer::next_wrap_cycle() {
  if (!enabled() || load_ == 0) return kNever;
  // Short of the wrap the last sync found, counting on moves the counter
  // but not its wrap (every change of CTRL, LOAD or VAL syncs anew).
  if (board_cycles() < next_wrap_) return next_wrap_;
  sync();
  const uint64_t to_go = val_ > 0 ? val_ : uint64_t{load_} + 1u;
  return (at_ + to_go) * divider();
}

uint32_t SysTickTimer::read_ctrl(uint32_t, uint32_t stored) {
  sync();
  const uint32_t v = stored | (countflag_ ? COUNTFLAG : 0u);
  countflag_ = false;
  return v;
}

void SysTickTimer::ctrl_written(const Write&) {
  sync();
  ctrl_ = reg(CTRL);
  at_ = board_.cycles() / divider();
  sync();
  board_.reschedule();
}

void SysTickTimer::load_written(const Write&) {
  sync();
  load_ = reg(LOAD);
  sync();
}

uint32_t SysTickTimer::read_val(uint32_t, uint32_t) {
  sync();
  return val_;
}

void SysTickTimer::val_written(const Write&) {
  sync();
  val_ = 0;
  at_ = board_.cycles() / divider();
  countflag_ = false;
  sync();
}

// --- SCB ----------------------------------------------------------------

namespace {
// ICSR
constexpr uint32_t VECTACTIVE = 0x1FFu, RETTOBASE = 1u << 11, VECTPENDING = 0x7Fu << 12, ISRPENDING = 1u << 22,
                   PENDSTCLR = 1u << 25, PENDSTSET = 1u << 26, PENDSVCLR = 1u << 27, PENDSVSET = 1u << 28,
                   NMIPENDSET = 1u << 31;
// AIRCR
constexpr uint32_t PRIGROUP = 7u << 8, ENDIANNESS = 1u << 15, VECTKEY = 0xFFFFu << 16;
constexpr uint32_t kVectKey = 0x05FA;
// SHPRn: 4 priority bits per byte; the lower nibble reads 0.
constexpr uint32_t kPriorityBits = 0xF0F0F0F0, kPriorityZeros = 0x0F0F0F0F;

constexpr Field kIcsrUnmodelled[] = {{"NMIPENDSET", NMIPENDSET}};
// Resets are not modelled.
constexpr Field kAircrUnmodelled[] = {{"VECTRESET", 1u << 0}, {"VECTCLRACTIVE", 1u << 1}, {"SYSRESETREQ", 1u << 2}};
// Sleep modes are not modelled.
constexpr Field kScrUnmodelled[] = {{"SLEEPONEXIT", 1u << 1}, {"SLEEPDEEP", 1u << 2}, {"SEVONPEND", 1u << 4}};
// STKALIGN is; the traps and the other execution options are not.
constexpr Field kCcrUnmodelled[] = {{"NONBASETHRDENA", 1u << 0},
                                    {"USERSETMPEND", 1u << 1},
                                    {"UNALIGN_TRP", 1u << 3},
                                    {"DIV_0_TRP", 1u << 4},
                                    {"BFHFNMIGN", 1u << 8}};
constexpr uint32_t STKALIGN = 1u << 9;
// MemManage and BusFault are not modelled (their faults are taken as
// HardFault), nor the active and pending flags; UsageFault's enable is
// (the emulator takes a UsageFault as itself when it is set).
constexpr Field kShcsrEnables[] = {{"MEMFAULTENA", 1u << 16}, {"BUSFAULTENA", 1u << 17}, {"USGFAULTENA", 1u << 18}};
constexpr Field kShcsrUnmodelled[] = {{"MEMFAULTACT", 1u << 0},
                                      {"BUSFAULTACT", 1u << 1},
                                      {"USGFAULTACT", 1u << 3},
                                      {"SVCALLACT", 1u << 7},
                                      {"MONITORACT", 1u << 8},
                                      {"PENDSVACT", 1u << 10},
                                      {"SYSTICKACT", 1u << 11},
                                      {"USGFAULTPENDED", 1u << 12},
                                      {"MEMFAULTPENDED", 1u << 13},
                                      {"BUSFAULTPENDED", 1u << 14},
                                      {"SVCALLPENDED", 1u << 15},
                                      kShcsrEnables[0],
                                      kShcsrEnables[1]};

constexpr Reg<Scb> kScbRegs[] = {
    {.name = "CPUID", .offset = Scb::CPUID, .reset = 0x410FC241, .kind = RegKind::ReadOnly},
    // The state bits are computed when read; the set and clear bits act.
    {.name = "ICSR",
     .offset = Scb::ICSR,
     .bits = {.r = VECTACTIVE | RETTOBASE | VECTPENDING | ISRPENDING,
              .w = PENDSTCLR | PENDSTSET | PENDSVCLR | PENDSVSET | NMIPENDSET},
     .unmodelled = kIcsrUnmodelled,
     .on_read = &Scb::read_icsr,
     .on_write = &Scb::icsr_written,
     .read_repeats = true},
    {.name = "VTOR", .offset = Scb::VTOR, .bits = {.rw = 0x3FFFFF80}},
    // Written with VECTKEY 0x05FA; reads VECTKEYSTAT 0xFA05.
    {.name = "AIRCR",
     .offset = Scb::AIRCR,
     .reset = 0xFA050000,
     .bits = {.rw = PRIGROUP, .r = ENDIANNESS, .w = VECTKEY | mask_of(kAircrUnmodelled)},
     .unmodelled = kAircrUnmodelled,
     .on_write = &Scb::aircr_written},
    {.name = "SCR", .offset = Scb::SCR, .bits = {.rw = mask_of(kScrUnmodelled)}, .unmodelled = kScrUnmodelled},
    {.name = "CCR",
     .offset = Scb::CCR,
     .reset = STKALIGN,
     .bits = {.rw = STKALIGN | mask_of(kCcrUnmodelled)},
     .unmodelled = kCcrUnmodelled},
    {.name = "SHPR1",
     .offset = Scb::SHPR1,
     .bits = {.rw = kPriorityBits & 0x00FFFFFF, .r = kPriorityZeros & 0x00FFFFFF}},
    {.name = "SHPR2",
     .offset = Scb::SHPR2,
     .bits = {.rw = kPriorityBits & 0xFF000000, .r = kPriorityZeros & 0xFF000000}},
    {.name = "SHPR3",
     .offset = Scb::SHPR3,
     .bits = {.rw = kPriorityBits & 0xFFFF0000, .r = kPriorityZeros & 0xFFFF0000}},
    {.name = "SHCSR",
     .offset = Scb::SHCSR,
     .bits = {.rw = mask_of(kShcsrEnables), .r = mask_of(kShcsrUnmodelled) & ~mask_of(kShcsrEnables)},
     .unmodelled = kShcsrUnmodelled},
    // Fault status, written by the core when it takes a fault, cleared by
    // writing 1: MMFSR, BFSR and UFSR in CFSR; VECTTBL, FORCED and DEBUGEVT
    // in HFSR.
    {.name = "CFSR", .offset = Scb::CFSR, .bits = {.rc_w1 = 0x030FBFBB}},
    {.name = "HFSR", .offset = Scb::HFSR, .bits = {.rc_w1 = 0xC0000002}},
    // The faulting data address of a MemManage fault (with MMARVALID) and of
    // a precise BusFault (with BFARVALID); software may write them too.
    {.name = "MMFAR", .offset = Scb::MMFAR, .bits = {.rw = 0xFFFFFFFF}},
    {.name = "BFAR", .offset = Scb::BFAR, .bits = {.rw = 0xFFFFFFFF}},
    // CP10 and CP11: the floating-point unit.
    {.name = "CPACR", .offset = Scb::CPACR, .bits = {.rw = 0x00F00000}},
};
}  // namespace

Scb::Scb(Board& board) : TablePeripheral(board, block_of(BlockId::Scb), kScbRegs) {}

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

void Scb::icsr_written(const Write& w) {
  if (w.written & PENDSTSET) board_.systick().set_pending(true);
  if (w.written & PENDSTCLR) board_.systick().set_pending(false);
  if (w.written & PENDSVSET) pendsv_ = true;
  if (w.written & PENDSVCLR) pendsv_ = false;
}

void Scb::aircr_written(const Write& w) {
  if (w.lanes != 0xFFFFFFFFu || (w.written & VECTKEY) >> 16 != kVectKey) {
    board_.report(ReportKind::GuestError, "SCB AIRCR written without VECTKEY 0x05FA (the write is ignored)");
    reg(AIRCR) = w.before;
  }
}

// --- NVIC ---------------------------------------------------------------

namespace {
// The bit arrays have a bit per interrupt position, IPR a byte.
constexpr uint32_t kWordsOfBits = (Nvic::kIrqs + 31) / 32, kWordsOfPriorities = (Nvic::kIrqs + 3) / 4;
constexpr uint32_t kLastWordBits = Nvic::kIrqs % 32 ? (1u << (Nvic::kIrqs % 32)) - 1u : 0xFFFFFFFFu;
constexpr uint32_t kLastPriorityBytes = Nvic::kIrqs % 4 ? (1u << (8 * (Nvic::kIrqs % 4))) - 1u : 0xFFFFFFFFu;
constexpr RegArray kBitWords{.count = kWordsOfBits, .stride = 4, .last_bits = kLastWordBits};

// ISER/ICER and ISPR/ICPR are two views of one state each, kept by the
// model: a bit per interrupt, set or cleared by writing 1.
constexpr Reg<Nvic> set_clear_bits(const char* name, uint32_t offset) {
  return {.name = name,
          .offset = offset,
          .bits = {.w = 0xFFFFFFFF},
          .on_read = &Nvic::read_bits,
          .on_write = &Nvic::bits_written,
          .array = kBitWords,
          .read_repeats = true};
}

constexpr Reg<Nvic> kNvicRegs[] = {
    set_clear_bits("ISER", Nvic::ISER),
    set_clear_bits("ICER", Nvic::ICER),
    set_clear_bits("ISPR", Nvic::ISPR),
    set_clear_bits("ICPR", Nvic::ICPR),
    // Nothing is active in this model's view.
    {.name = "IABR", .offset = Nvic::IABR, .kind = RegKind::ReadOnly, .array = kBitWords},
    {.name = "IPR",
     .offset = Nvic::IPR,
     .bits = {.rw = kPriorityBits, .r = kPriorityZeros},
     .array = {.count = kWordsOfPriorities, .stride = 4, .last_bits = kLastPriorityBytes}},
};

constexpr uint32_t implemented_bits(uint32_t word) { return word + 1 == kWordsOfBits ? kLastWordBits : 0xFFFFFFFFu; }
}  // namespace

Nvic::Nvic(Board& board) : TablePeripheral(board, block_of(BlockId::Nvic), kNvicRegs) {}

bool Nvic::enabled(int irq) const { return (enable_[irq / 32] >> (irq % 32)) & 1u; }
bool Nvic::pending(int irq) const { return (pend_[irq / 32] >> (irq % 32)) & 1u; }

void Nvic::set_pending(int irq, bool on) {
  if (irq < 0 || irq >= kIrqs) return;
  const uint32_t bit = 1u << (irq % 32);
  pend_[irq / 32] = on ? (pend_[irq / 32] | bit) : (pend_[irq / 32] & ~bit);
}

uint8_t Nvic::priority(int irq) const {
  const uint32_t word = reg(IPR + 4 * static_cast<uint32_t>(irq / 4));
  return static_cast<uint8_t>(word >> (8 * (irq % 4)));
}

uint32_t Nvic::read_bits(uint32_t offset, uint32_t) {
  const uint32_t word = (offset % 0x80) / 4;
  return offset < ISPR ? enable_[word] : pend_[word];
}

void Nvic::bits_written(const Write& w) {
  const uint32_t word = (w.offset % 0x80) / 4;
  const uint32_t bits = w.written & implemented_bits(word);
  if (w.offset < ICER)
    enable_[word] |= bits;
  else if (w.offset < ISPR)
    enable_[word] &= ~bits;
  else if (w.offset < ICPR)
    pend_[word] |= bits;
  else
    pend_[word] &= ~bits;
}

}  // namespace sim
