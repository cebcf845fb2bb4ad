#include "precise_faults.h"

#include <algorithm>

#include "hex.h"
#include "sim/core.h"

namespace emu {
namespace {

using text::hex;

constexpr uint32_t kUfsrNocp = 19, kUfsrUnaligned = 24;  // CFSR bits (B3.2.15)
constexpr uint32_t kMaxBlockBytes = 4096;

// B1.4.2 The special-purpose program status registers: the IT state sits
// in xPSR bits 15:10 (IT[7:2]) and 26:25 (IT[1:0]).
uint32_t it_state(uint32_t xpsr) { return ((xpsr >> 8) & 0xFCu) | ((xpsr >> 25) & 3u); }

// B1.4.1 The ARM core registers: bits 1:0 of SP are always zero on this
// core (the engine clears them on every write too), so an access through
// SP with a word multiple for its offset and length is always aligned:
// PUSH and POP, and the compiler's LDRD/STRD/LDM/STM of stack slots.
bool always_word_aligned(const ThumbInstruction& in) {
  if (in.base != UC_ARM_REG_SP || in.index >= 0 || (in.alignment_mask & ~3u) != 0) return false;
  if (in.descending) return (in.bytes & 3u) == 0;
  return in.post_indexed || (static_cast<uint32_t>(in.offset) & 3u) == 0;
}

}  // namespace

PreciseFaults::PreciseFaults(Cpu& cpu, const MemoryMap& memory, sim::Board& board, const elf::ElfImage& image)
    : cpu_(cpu),
      memory_(memory),
      board_(board),
      image_(image),
      slot_(kFlashSize / 2, 0),
      hooked_slot_(kFlashSize / 2, 0) {}

PreciseFaults::~PreciseFaults() {
  for (uc_hook h : hooks_) uc_hook_del(cpu_.uc(), h);
}

PreciseFaults::Plan PreciseFaults::make_plan(uint32_t address, uint32_t size) const {
  Plan p;
  p.address = address;
  p.size = size;
  std::vector<uint8_t> bytes(std::min(size, kMaxBlockBytes));
  if (bytes.empty() || !memory_.read(address, bytes.data(), bytes.size())) return p;
  p.insns = decoder_.decode(bytes.data(), bytes.size(), address);
  RegisterOrigins origins(memory_.flash());
  uint32_t before = 0;
  for (size_t i = 0; i < p.insns.size(); before += p.insns[i].size, origins.step(p.insns[i]), ++i) {
    ThumbInstruction& in = p.insns[i];
    p.has_fp |= in.floating_point;
    p.has_sev |= in.send_event;
    if (in.alignment_mask && always_word_aligned(in)) in.alignment_mask = 0;
    Check c{static_cast<uint32_t>(i), before, in.floating_point, false, false, {}};
    if (!in.floating_point && !in.alignment_mask) continue;
    if (in.alignment_mask) {
      // Known at the block's start: the first instruction, or one whose
      // condition no earlier instruction can change and whose index
      // register none writes, with a base that is still its value at the
      // start, or that value (or a constant) plus a known amount.
      bool late = i > 0 && in.conditional;
      for (size_t j = 0; j < i && !late && in.index >= 0; ++j) late = p.insns[j].writes_reg(in.index);
      if (!late && in.base != UC_ARM_REG_PC) {
        c.base = origins.of(in.base);
        late = !c.base.known();
        c.derived = !late && !c.base.unchanged(in.base);
      }
      c.late = late;
      if (late) {
        p.late.push_back(i);
      } else {
        ++p.early_aligned;
        p.has_derived |= c.derived;
      }
    }
    p.checks.push_back(c);
    if (in.alignment_mask) p.aligned.push_back(c);
  }
  return p;
}

const PreciseFaults::Plan& PreciseFaults::plan(uint32_t address, uint32_t size) {
  const uint32_t offset = address - kFlashBase;
  if (offset >= kFlashSize) {
    scratch_ = make_plan(address, size);
    return scratch_;
  }
  uint32_t& slot = slot_[offset / 2];
  if (slot) {
    Plan& p = plans_[slot - 1];
    if (p.size != size) p = make_plan(address, size);  // the block was translated again, to another length
    return p;
  }
  plans_.push_back(make_plan(address, size));
  slot = static_cast<uint32_t>(plans_.size());
  return plans_.back();
}

PreciseFault PreciseFaults::unaligned_fault(const ThumbInstruction& insn, uint32_t at) const {
  return PreciseFault{insn.address,
                      "unaligned " + insn.mnemonic + " of " + std::to_string(insn.bytes) + " bytes at " + hex(at) +
                          " (its address must be a multiple of " + std::to_string(insn.alignment_mask + 1) + ") at " +
                          image_.address_and_name(insn.address),
                      kUfsrUnaligned};
}

std::optional<PreciseFault> PreciseFaults::misaligned(const ThumbInstruction& insn, bool first) const {
  // An aligned access runs whatever its condition (the common case: the
  // condition is only looked at for an access that would fault).
  const uint32_t at = access_address(insn, cpu_);
  if ((at & insn.alignment_mask) == 0) return std::nullopt;
  if (first) {
    // Inside an IT block the condition is the IT state's; a block may
    // start there.
    const uint32_t xpsr = cpu_.reg(UC_ARM_REG_XPSR);
    const uint32_t it = it_state(xpsr);
    if ((it & 0xFu) != 0) {
      if (!condition_holds(static_cast<uint8_t>(it >> 4), xpsr)) return std::nullopt;
    } else if (insn.conditional && !condition_holds(insn.condition, xpsr)) {
      return std::nullopt;
    }
  }
  return unaligned_fault(insn, at);
}

std::optional<PreciseFault> PreciseFaults::misaligned(const ThumbInstruction& insn, const RegisterOrigin& base) const {
  const uint32_t at = access_address(insn, base.value(cpu_), cpu_);
  if ((at & insn.alignment_mask) == 0) return std::nullopt;
  return unaligned_fault(insn, at);
}

BlockVerdict PreciseFaults::at_block(uint32_t address, uint32_t size) {
  const Plan& p = plan(address, size);
  BlockVerdict v;
  v.sends_event = p.has_sev;
  if (p.checks.empty()) return v;
  if (!p.late.empty() && !p.hooked) {
    if (address - kFlashBase < kFlashSize) {
      v.act = BlockVerdict::Act::Retranslate;
      return v;
    }
  }
  const bool fpu_denied = p.has_fp && !fpu_enabled_;
  // With the FPU enabled only the aligned-only accesses are checked here,
  // and none when their code hooks check them all.
  if (!fpu_denied && p.early_aligned == 0 && (p.late.empty() || p.hooked)) return v;
  // A block that starts inside an IT block may hold conditional moves the
  // decoding took for unconditional ones: its derived checks look again at
  // the instruction itself.
  const bool in_it = p.has_derived && (it_state(cpu_.reg(UC_ARM_REG_XPSR)) & 0xFu) != 0;
  for (const Check& c : fpu_denied ? p.checks : p.aligned) {
    const ThumbInstruction& in = p.insns[c.index];
    std::optional<PreciseFault> fault;
    if (c.floating_point && fpu_denied) {
      // B3.2.20 Coprocessor Access Control Register: an FP instruction
      // while CP10/CP11 are denied is a UsageFault (NOCP) and does not run.
      fault = PreciseFault{in.address,
                           "floating-point instruction " + in.mnemonic + " at " + image_.address_and_name(in.address) +
                               " while CPACR " + hex(board_.scb().reg(sim::Scb::CPACR)) + " denies CP10/CP11 access",
                           kUfsrNocp};
    } else {
      if (c.late) {
        if (p.hooked) continue;  // its code hook checks it
        // A block in SRAM: run up to it and look again.
        if (c.index > 0) {
          v.act = BlockVerdict::Act::Step;
          v.steps = c.index;
          v.step_bytes = c.bytes;
          return v;
        }
      }
      if (c.derived && in_it) {
        v.act = BlockVerdict::Act::Step;
        v.steps = c.index;
        v.step_bytes = c.bytes;
        return v;
      }
      fault = c.derived ? misaligned(in, c.base) : misaligned(in, c.index == 0);
    }
    if (!fault) continue;
    if (c.index == 0) {
      v.act = BlockVerdict::Act::Fault;
      v.fault = *fault;
    } else {
      v.act = BlockVerdict::Act::Step;
      v.steps = c.index;
      v.step_bytes = c.bytes;
    }
    return v;
  }
  return v;
}

void PreciseFaults::retranslate(uint32_t address) {
  const uint32_t offset = address - kFlashBase;
  if (offset >= kFlashSize || !slot_[offset / 2]) return;
  Plan& p = plans_[slot_[offset / 2] - 1];
  for (size_t i : p.late) {
    const ThumbInstruction& in = p.insns[i];
    const uint32_t at = in.address - kFlashBase;
    if (at >= kFlashSize || hooked_slot_[at / 2]) continue;
    hooked_.push_back(in);
    hooked_slot_[at / 2] = static_cast<uint32_t>(hooked_.size());
    uc_hook h = 0;
    Cpu::check(uc_hook_add(cpu_.uc(), &h, UC_HOOK_CODE, reinterpret_cast<void*>(&PreciseFaults::code_hook), this,
                           in.address, in.address),
               "adding an alignment check");
    hooks_.push_back(h);
  }
  p.hooked = true;
  Cpu::check(uc_ctl_remove_cache(cpu_.uc(), address, address + p.size), "dropping a translated block");
}

void PreciseFaults::code_hook(uc_engine*, uint64_t address, uint32_t, void* self) {
  auto* f = static_cast<PreciseFaults*>(self);
  const uint32_t offset = static_cast<uint32_t>(address) - kFlashBase;
  if (offset >= kFlashSize || !f->hooked_slot_[offset / 2] || f->hook_fault_) return;
  const ThumbInstruction& in = f->hooked_[f->hooked_slot_[offset / 2] - 1];
  // The instruction may be conditional inside an IT block.
  const uint32_t xpsr = f->cpu_.reg(UC_ARM_REG_XPSR);
  const uint32_t state = it_state(xpsr);
  if ((state & 0xFu) != 0 && !condition_holds(static_cast<uint8_t>(state >> 4), xpsr)) return;
  const uint32_t at = access_address(in, f->cpu_);
  if ((at & in.alignment_mask) == 0) return;
  f->hook_fault_ = f->unaligned_fault(in, at);
  uc_emu_stop(f->cpu_.uc());
}

uint8_t PreciseFaults::notes(uint32_t address, uint32_t size) {
  if (address - kFlashBase >= kFlashSize) return 0;
  const Plan& p = plan(address, size);
  return static_cast<uint8_t>(kNoted | (p.has_fp ? kFloatingPoint : 0) | (p.early_aligned ? kAligned : 0) |
                              (p.late.empty() ? 0 : kLate) | (p.has_sev ? kSendsEvent : 0));
}

void PreciseFaults::cpacr_changed() {
  fpu_enabled_ = board_.scb().fpu_enabled();
  busy_notes_ = static_cast<uint8_t>(kNoted | kAligned | (fpu_enabled_ ? 0 : kFloatingPoint));
}

std::optional<PreciseFault> PreciseFaults::take_hook_fault() {
  std::optional<PreciseFault> f;
  f.swap(hook_fault_);
  return f;
}

uint32_t PreciseFaults::bytes_of(uint32_t block, uint32_t size, uint64_t n) {
  const Plan& p = plan(block, size);
  uint32_t bytes = 0;
  for (size_t i = 0; i < p.insns.size() && i < n; ++i) bytes += p.insns[i].size;
  return bytes;
}

std::optional<uint32_t> PreciseFaults::locate(uint32_t block, uint32_t size, uint32_t address, bool write) {
  const Plan& p = plan(block, size);
  const auto kind = write ? ThumbInstruction::Access::Write : ThumbInstruction::Access::Read;
  for (const ThumbInstruction& in : p.insns) {
    if (in.access != kind) continue;
    const uint32_t at = access_address(in, cpu_);
    if (address - at < in.bytes) return in.address;
  }
  return std::nullopt;
}

}  // namespace emu
