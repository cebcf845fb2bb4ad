#include "register_liveness.h"

#include <capstone/capstone.h>

#include "condition_flags.h"
#include "cortex_m4.h"
#include "memory_map.h"

namespace emu {
namespace {

constexpr uint8_t N = 8, Z = 4, C = 2, V = 1, kAllFlags = N | Z | C | V;

// The flags an unconditional instruction sets whatever the values.
uint8_t flags_set(const cs_insn& in) {
  const bool s = in.detail->arm.update_flags;
  switch (in.id) {
    case ARM_INS_CMP:
    case ARM_INS_CMN: return kAllFlags;
    case ARM_INS_ADD:
    case ARM_INS_SUB:
    case ARM_INS_ADC:
    case ARM_INS_SBC:
    case ARM_INS_RSB: return s ? kAllFlags : 0;
    case ARM_INS_TST:
    case ARM_INS_TEQ: return N | Z;
    case ARM_INS_AND:
    case ARM_INS_ORR:
    case ARM_INS_ORN:
    case ARM_INS_EOR:
    case ARM_INS_BIC:
    case ARM_INS_MOV:
    case ARM_INS_MVN:
    case ARM_INS_LSL:
    case ARM_INS_LSR:
    case ARM_INS_ASR:
    case ARM_INS_ROR:
    case ARM_INS_MUL: return s ? N | Z : 0;
    default: return 0;  // VMRS to APSR, MSR: left live
  }
}

// The flags an instruction reads besides its condition.
uint8_t flags_read(const cs_insn& in, const cs_regs reads, uint8_t n_reads) {
  for (uint8_t i = 0; i < n_reads; ++i)
    if (reads[i] == ARM_REG_CPSR || reads[i] == ARM_REG_APSR || reads[i] == ARM_REG_APSR_NZCV) return kAllFlags;
  switch (in.id) {
    case ARM_INS_ADC:
    case ARM_INS_SBC:
    case ARM_INS_RRX: return C;  // the carry in
    case ARM_INS_MRS: return kAllFlags;
    default: return 0;
  }
}

// Our register numbering: core 0-14 (R0-R12, SP, LR), S0-S31 as 32-47;
// -1 for anything else.
int our_reg(unsigned r) {
  if (r >= ARM_REG_R0 && r <= ARM_REG_R12) return static_cast<int>(r - ARM_REG_R0);
  if (r == ARM_REG_SP) return 13;
  if (r == ARM_REG_LR) return 14;
  if (r >= ARM_REG_S0 && r <= ARM_REG_S31) return 32 + static_cast<int>(r - ARM_REG_S0);
  return -1;
}

// Tracks the first access of each register along the run.
struct Walk {
  uint64_t read = 0, written = 0;  // bits by our_reg; D registers as their two S halves
  uint8_t flags_read = 0, flags_written = 0;

  void reads(unsigned r) {
    for_each_register(r, [this](int n) {
      if (!(written >> n & 1u)) read |= uint64_t{1} << n;
    });
  }
  void writes(unsigned r) {
    for_each_register(r, [this](int n) {
      if (!(read >> n & 1u)) written |= uint64_t{1} << n;
    });
  }
  // Our number of Capstone's register `r`, or of both S halves of a D
  // register.
  template <class F>
  static void for_each_register(unsigned r, F f) {
    if (r >= ARM_REG_D0 && r <= ARM_REG_D15) {
      const int s = our_reg(ARM_REG_S0 + 2 * (r - ARM_REG_D0));
      f(s);
      f(s + 1);
    } else if (const int n = our_reg(r); n >= 0) {
      f(n);
    }
  }
  void reads_flags(uint8_t f) { flags_read |= f & ~flags_written; }
  void sets_flags(uint8_t f) { flags_written |= f & ~flags_read; }
};

uint64_t key_of(const std::vector<std::pair<uint32_t, uint32_t>>& blocks) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the addresses and sizes
  for (const auto& [a, s] : blocks) {
    for (const uint32_t w : {a, s}) {
      h ^= w;
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace

RegisterLiveness::RegisterLiveness(const uint8_t* flash) : flash_(flash) {
  csh h = 0;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &h) != CS_ERR_OK)
    throw CpuError("opening the Thumb disassembler");
  cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
  handle_ = h;
}

RegisterLiveness::~RegisterLiveness() {
  csh h = handle_;
  cs_close(&h);
}

DeadRegisters RegisterLiveness::dead(const std::vector<std::pair<uint32_t, uint32_t>>& blocks) {
  const uint64_t key = key_of(blocks);
  if (auto it = known_.find(key); it != known_.end() && it->second.blocks == blocks) return it->second.dead;
  const DeadRegisters d = work_out(blocks);
  if (known_.size() >= 256) known_.clear();
  known_[key] = Known{blocks, d};
  return d;
}

DeadRegisters RegisterLiveness::work_out(const std::vector<std::pair<uint32_t, uint32_t>>& blocks) const {
  Walk w;
  for (const auto& [address, size] : blocks) {
    const uint32_t off = address - kFlashBase;
    if (off >= kFlashSize || size == 0 || size > kFlashSize - off) return {};
    cs_insn* insns = nullptr;
    const size_t n = cs_disasm(handle_, flash_ + off, size, address, 0, &insns);
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
      const cs_insn& in = insns[i];
      bytes += in.size;
      cs_regs reads, writes;
      uint8_t n_reads = 0, n_writes = 0;
      if (cs_regs_access(handle_, &in, reads, &n_reads, writes, &n_writes) != CS_ERR_OK) {
        cs_free(insns, n);
        return {};
      }
      const arm_cc cc = in.detail->arm.cc;
      const bool conditional = cc != ARM_CC_AL && cc != ARM_CC_INVALID;
      for (uint8_t k = 0; k < n_reads; ++k) w.reads(reads[k]);
      w.reads_flags(static_cast<uint8_t>(flags_tested(cc) >> 28) | flags_read(in, reads, n_reads));
      if (conditional) continue;  // it may not run: its writes leave the old values
      for (uint8_t k = 0; k < n_writes; ++k) w.writes(writes[k]);
      w.sets_flags(flags_set(in));
    }
    cs_free(insns, n);
    if (bytes != size) return {};  // not all of it decoded
  }
  DeadRegisters d;
  d.core = static_cast<uint16_t>(w.written & 0x7FFFu);
  d.flags = w.flags_written;
  d.single = static_cast<uint32_t>(w.written >> 32);
  return d;
}

}  // namespace emu
