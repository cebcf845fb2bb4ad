// Per-instruction cycles of the Cortex-M4 (TRM r0p1 Table 3-1 for the
// integer core, Table 7-1 for the FPU), zero wait states:
//
//   data processing, MOV/MOVW/MOVT, shifts, compare, bit field,
//   saturation, extend, reverse, MRS/MSR, CPS, barriers, IT, NOP   1
//   MUL, SMULL, UMULL, SMLAL, UMLAL and the DSP multiplies          1
//   MLA, MLS                                                        2
//   SDIV, UDIV                                     2 to 12 (early termination by the
//                                                  operands' size): charged 7, the middle
//   LDR (every width), LDREX                                        2, 1 when pipelined
//   STR with an immediate offset                                    1
//   STR with a register offset, STREX                               2, 1 after a load
//   LDRD, STRD                                                      3 (1 + N, N = 2)
//   LDM, STM, PUSH, POP                                             1 + N registers
//   B, BL, BX, BLX, CBZ, CBNZ                                       1, + P when taken
//   TBB, TBH                                                        2 + P
//   a data-processing instruction or load writing the PC            its cost + P
//   VADD, VSUB, VMUL, VNMUL, VABS, VNEG, VCMP, VCVT, VMOV, VMRS, VMSR  1
//   VMOV of two core registers                                      2
//   VMLA, VMLS, VNMLA, VNMLS, VFMA, VFMS, VFNMA, VFNMS              3
//   VDIV, VSQRT                                                     14
//   VLDR, VSTR                                          2 (a double: 3)
//   VLDM, VSTM, VPUSH, VPOP                 1 + N words (a double is two)
//
// Pipelining of loads and stores (TRM "Load/store timings"): a load or a
// store that follows a single load whose result it does not use for its
// address takes one cycle less; nothing pipelines after a store with a
// register offset; a load or store whose address register was just
// written by a data-processing instruction stalls one cycle (no
// forwarding path).
//
// P, the refill after a taken branch, is 1 to 3 cycles "depending on the
// alignment and width of the target instruction, and whether the
// processor manages to speculate the address early". Modelled as 1, plus
// 1 when the target comes from a register or memory (no early
// speculation), plus 1 when the target is a 32-bit instruction that
// straddles a word (two fetches).
//
// Flash (RM0368 "Embedded Flash memory", ART accelerator): a fetch of a
// 128-bit line costs LATENCY wait states. Approximated per block: with the
// instruction cache on (ICEN) every fetch hits (the firmware's loops are a
// few hundred bytes, well inside the 64 lines of 128 bits); with it off, a
// taken branch into flash costs LATENCY and, without prefetch (PRFTEN), so
// does every line the block enters sequentially; a PC-relative load costs
// LATENCY unless the data cache (DCEN) is on. Loads from flash through
// other registers (constant tables) are not told from loads from RAM and
// never pay wait states. The cache's cold misses and evictions, fetches
// competing with data loads (LDR [pc] "might add a cycle") and the write
// buffer's stalls are not modelled.
#include "cycle_model.h"

#include <capstone/capstone.h>

#include <stdexcept>

namespace emu {
namespace {

constexpr uint32_t kDivideCycles = 7;
constexpr uint32_t kFlashLine = 16;  // bytes of one flash line (128 bits)

enum class Kind { Other, Load, Store, LoadStoreOther };

bool is_single_load(unsigned id) {
  switch (id) {
    case ARM_INS_LDR:
    case ARM_INS_LDRB:
    case ARM_INS_LDRH:
    case ARM_INS_LDRSB:
    case ARM_INS_LDRSH:
    case ARM_INS_LDRT:
    case ARM_INS_LDRBT:
    case ARM_INS_LDRHT:
    case ARM_INS_LDRSBT:
    case ARM_INS_LDRSHT:
    case ARM_INS_LDREX:
    case ARM_INS_LDREXB:
    case ARM_INS_LDREXH: return true;
    default: return false;
  }
}

bool is_single_store(unsigned id) {
  switch (id) {
    case ARM_INS_STR:
    case ARM_INS_STRB:
    case ARM_INS_STRH:
    case ARM_INS_STRT:
    case ARM_INS_STRBT:
    case ARM_INS_STRHT:
    case ARM_INS_STREX:
    case ARM_INS_STREXB:
    case ARM_INS_STREXH: return true;
    default: return false;
  }
}

bool is_vfp_register(unsigned reg) { return reg >= ARM_REG_D0 && reg <= ARM_REG_D31; }

// Words moved by a register list (a double-precision register is two).
uint32_t list_words(const cs_arm& arm, int first) {
  uint32_t n = 0;
  for (int i = first; i < arm.op_count; ++i)
    if (arm.operands[i].type == ARM_OP_REG) n += is_vfp_register(arm.operands[i].reg) ? 2u : 1u;
  return n;
}

bool writes_pc(const cs_arm& arm) {
  for (int i = 0; i < arm.op_count; ++i)
    if (arm.operands[i].type == ARM_OP_REG && arm.operands[i].reg == ARM_REG_PC &&
        (arm.operands[i].access & CS_AC_WRITE))
      return true;
  return false;
}

bool lists_pc(const cs_arm& arm) {
  for (int i = 0; i < arm.op_count; ++i)
    if (arm.operands[i].type == ARM_OP_REG && arm.operands[i].reg == ARM_REG_PC) return true;
  return false;
}

const cs_arm_op* memory_operand(const cs_arm& arm) {
  for (int i = 0; i < arm.op_count; ++i)
    if (arm.operands[i].type == ARM_OP_MEM) return &arm.operands[i];
  return nullptr;
}

bool is_sp(const cs_arm_op& op) { return op.type == ARM_OP_REG && op.reg == ARM_REG_SP; }

// How the instruction may write memory and move SP, for BlockCost's
// stores, stores_off_stack and push_bytes.
struct StackEffect {
  bool stores = false;
  bool off_stack = false;  // a store through another base, or SP moved other than below
  uint32_t push_bytes = 0;
};
StackEffect stack_effect(unsigned id, const cs_arm& arm) {
  const bool conditional = arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID;
  switch (id) {
    // A supervisor call or a breakpoint (semihosting) may have the host
    // write anywhere.
    case ARM_INS_SVC:
    case ARM_INS_BKPT: return {true, true};
    case ARM_INS_PUSH:
    case ARM_INS_VPUSH: return {true, false, 4 * list_words(arm, 0)};
    case ARM_INS_POP:
    case ARM_INS_VPOP:
    case ARM_INS_LDM:
    case ARM_INS_LDMDB:
    case ARM_INS_VLDMIA:
    case ARM_INS_VLDMDB: return {};  // SP moves up at most
    case ARM_INS_STM:
    case ARM_INS_VSTMIA:
      // Upwards from the base: SP itself is not moved below.
      return {true, !(arm.op_count > 0 && is_sp(arm.operands[0]))};
    case ARM_INS_STMDB:
    case ARM_INS_VSTMDB:
      if (arm.op_count > 0 && is_sp(arm.operands[0])) return {true, false, 4 * list_words(arm, 1)};
      return {true, true};
    case ARM_INS_STRD:
    case ARM_INS_STREXD:
    case ARM_INS_VSTR: break;
    case ARM_INS_SUB:
    case ARM_INS_ADD:
      if (arm.op_count >= 2 && is_sp(arm.operands[0]) && arm.operands[arm.op_count - 1].type == ARM_OP_IMM) {
        if (id == ARM_INS_ADD) return {};
        if (conditional) return {false, true};
        return {false, false, static_cast<uint32_t>(arm.operands[arm.op_count - 1].imm)};
      }
      [[fallthrough]];
    default:
      if (!is_single_store(id)) {
        for (int i = 0; i < arm.op_count; ++i)
          if (is_sp(arm.operands[i]) && (arm.operands[i].access & CS_AC_WRITE)) return {false, true};
        return {};
      }
      break;
  }
  // A single store: through SP with an immediate offset and no writeback
  // (a negative offset reaches as far below SP as a push), or anywhere.
  const cs_arm_op* m = memory_operand(arm);
  if (!m || m->mem.base != ARM_REG_SP || m->mem.index != ARM_REG_INVALID || arm.writeback) return {true, true};
  return {true, false, m->mem.disp < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(m->mem.disp)) : 0u};
}

bool has_register_offset(const cs_arm& arm) {
  const cs_arm_op* m = memory_operand(arm);
  return m && m->mem.index != ARM_REG_INVALID;
}

// Registers a data-processing instruction writes, as a bit set of r0-r15.
uint32_t written_core_registers(const cs_arm& arm) {
  uint32_t set = 0;
  for (int i = 0; i < arm.op_count; ++i) {
    const cs_arm_op& op = arm.operands[i];
    if (op.type == ARM_OP_REG && (op.access & CS_AC_WRITE) && op.reg >= ARM_REG_R0 && op.reg <= ARM_REG_R12)
      set |= 1u << (op.reg - ARM_REG_R0);
    if (op.type == ARM_OP_REG && (op.access & CS_AC_WRITE) && op.reg == ARM_REG_LR) set |= 1u << 14;
  }
  return set;
}

uint32_t register_bit(unsigned reg) {
  if (reg >= ARM_REG_R0 && reg <= ARM_REG_R12) return 1u << (reg - ARM_REG_R0);
  if (reg == ARM_REG_SP) return 1u << 13;
  if (reg == ARM_REG_LR) return 1u << 14;
  return 0;
}

uint32_t address_registers(const cs_arm& arm) {
  const cs_arm_op* m = memory_operand(arm);
  if (!m) return 0;
  return register_bit(m->mem.base) | register_bit(m->mem.index);
}

// The destination of a single load (for the pipelining rule).
uint32_t load_destination(const cs_arm& arm) {
  return arm.op_count > 0 && arm.operands[0].type == ARM_OP_REG ? register_bit(arm.operands[0].reg) : 0;
}

bool is_pc_relative(const cs_arm& arm) {
  const cs_arm_op* m = memory_operand(arm);
  return m && m->mem.base == ARM_REG_PC;
}

}  // namespace

FlashTiming FlashTiming::from_acr(uint32_t acr) {
  FlashTiming f;
  f.latency = acr & 0xFu;
  f.prefetch = (acr >> 8) & 1u;
  f.icache = (acr >> 9) & 1u;
  f.dcache = (acr >> 10) & 1u;
  return f;
}

CycleModel::CycleModel() {
  csh h = 0;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &h) != CS_ERR_OK)
    throw std::runtime_error("the Thumb disassembler (Capstone) does not open");
  cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
  handle_ = h;
}

CycleModel::~CycleModel() {
  csh h = handle_;
  cs_close(&h);
}

BlockCost CycleModel::block_cost(const uint8_t* code, size_t size, uint32_t address) const {
  BlockCost c;
  c.size = static_cast<uint32_t>(size);
  cs_insn* insn = cs_malloc(handle_);
  const uint8_t* p = code;
  size_t left = size;
  uint64_t pc = address;
  Kind previous = Kind::Other;
  uint32_t previous_load_dest = 0;
  uint32_t previous_dp_writes = 0;
  while (left >= 2) {
    if (!cs_disasm_iter(handle_, &p, &left, &pc, insn)) {
      // Not an instruction Capstone knows (the engine will fault on it or
      // it is data): one cycle per halfword.
      ++c.instructions;
      ++c.cycles;
      c.stores = c.stores_off_stack = c.floating_point = c.special = true;
      p += 2;
      left -= 2;
      pc += 2;
      previous = Kind::Other;
      previous_dp_writes = 0;
      continue;
    }
    const cs_arm& arm = insn->detail->arm;
    const unsigned id = insn->id;
    uint32_t cycles = 1;
    Kind kind = Kind::Other;
    bool exit = false;
    bool indirect = false;
    bool conditional = false;
    uint32_t dp_writes = 0;

    if (is_single_load(id) || is_single_store(id)) {
      const bool load = is_single_load(id);
      kind = load ? Kind::Load : Kind::Store;
      if (load)
        cycles = 2;
      else
        cycles =
            has_register_offset(arm) || id == ARM_INS_STREX || id == ARM_INS_STREXB || id == ARM_INS_STREXH ? 2 : 1;
      if (cycles == 2 && previous == Kind::Load && !(previous_load_dest & address_registers(arm))) cycles = 1;
      if (previous_dp_writes & address_registers(arm)) ++cycles;
      if (load && writes_pc(arm)) exit = indirect = true;
      if (is_pc_relative(arm)) ++c.literal_loads;
      if (load) previous_load_dest = load_destination(arm);
      if (!load && has_register_offset(arm)) kind = Kind::LoadStoreOther;  // nothing pipelines after it
    } else {
      switch (id) {
        case ARM_INS_LDRD:
        case ARM_INS_STRD:
        case ARM_INS_LDREXD:
        case ARM_INS_STREXD:
          kind = Kind::LoadStoreOther;
          cycles = 3 + ((previous_dp_writes & address_registers(arm)) ? 1 : 0);
          if (is_pc_relative(arm)) ++c.literal_loads;
          break;
        case ARM_INS_LDM:
        case ARM_INS_LDMDB:
        case ARM_INS_STM:
        case ARM_INS_STMDB:
          kind = Kind::LoadStoreOther;
          cycles = 1 + list_words(arm, 1);
          if ((id == ARM_INS_LDM || id == ARM_INS_LDMDB) && lists_pc(arm)) exit = indirect = true;
          break;
        case ARM_INS_PUSH:
        case ARM_INS_POP:
          kind = Kind::LoadStoreOther;
          cycles = 1 + list_words(arm, 0);
          if (id == ARM_INS_POP && lists_pc(arm)) exit = indirect = true;
          break;
        case ARM_INS_VLDR:
        case ARM_INS_VSTR:
          kind = Kind::LoadStoreOther;
          cycles = arm.op_count > 0 && is_vfp_register(arm.operands[0].reg) ? 3 : 2;
          if (is_pc_relative(arm)) ++c.literal_loads;
          break;
        case ARM_INS_VLDMIA:
        case ARM_INS_VLDMDB:
        case ARM_INS_VSTMIA:
        case ARM_INS_VSTMDB:
          kind = Kind::LoadStoreOther;
          cycles = 1 + list_words(arm, 1);
          break;
        case ARM_INS_VPUSH:
        case ARM_INS_VPOP:
          kind = Kind::LoadStoreOther;
          cycles = 1 + list_words(arm, 0);
          break;
        case ARM_INS_VDIV:
        case ARM_INS_VSQRT: cycles = 14; break;
        case ARM_INS_VMLA:
        case ARM_INS_VMLS:
        case ARM_INS_VNMLA:
        case ARM_INS_VNMLS:
        case ARM_INS_VFMA:
        case ARM_INS_VFMS:
        case ARM_INS_VFNMA:
        case ARM_INS_VFNMS: cycles = 3; break;
        case ARM_INS_VMOV: {
          // Two core registers to or from the FPU: two cycles.
          int core = 0;
          for (int i = 0; i < arm.op_count; ++i)
            if (arm.operands[i].type == ARM_OP_REG && register_bit(arm.operands[i].reg)) ++core;
          cycles = core == 2 ? 2 : 1;
          dp_writes = written_core_registers(arm);
          break;
        }
        case ARM_INS_MLA:
        case ARM_INS_MLS:
          cycles = 2;
          dp_writes = written_core_registers(arm);
          break;
        case ARM_INS_SDIV:
        case ARM_INS_UDIV:
          cycles = kDivideCycles;
          dp_writes = written_core_registers(arm);
          break;
        case ARM_INS_B:
        case ARM_INS_BL:
          exit = true;
          conditional = arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID;
          break;
        case ARM_INS_CBZ:
        case ARM_INS_CBNZ: exit = conditional = true; break;
        case ARM_INS_BX:
        case ARM_INS_BLX:
          exit = true;
          indirect = arm.op_count > 0 && arm.operands[0].type == ARM_OP_REG;
          conditional = arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID;
          break;
        case ARM_INS_TBB:
        case ARM_INS_TBH:
          kind = Kind::LoadStoreOther;
          cycles = 2;
          exit = indirect = true;
          break;
        default:
          dp_writes = written_core_registers(arm);
          if (writes_pc(arm)) exit = indirect = true;
          break;
      }
    }
    ++c.instructions;
    c.cycles += cycles;
    const StackEffect stack = stack_effect(id, arm);
    c.stores |= stack.stores;
    c.stores_off_stack |= stack.off_stack;
    c.push_bytes += stack.push_bytes;
    c.floating_point |= insn->mnemonic[0] == 'v';
    c.special |= id == ARM_INS_MSR || id == ARM_INS_CPS;
    c.ends_in_branch = exit;
    c.indirect_exit = indirect;
    c.conditional_exit = exit && conditional;
    if (kind != Kind::Load) previous_load_dest = 0;
    previous = kind;
    previous_dp_writes = dp_writes;
  }
  cs_free(insn, 1);
  // Lines entered sequentially after the block's first.
  if (size > 0) c.line_crossings = static_cast<uint16_t>((address + size - 1) / kFlashLine - address / kFlashLine);
  return c;
}

}  // namespace emu
