/*
 * Turns the machine code of one loop iteration into a flat list of simple instructions and runs
 * that list in two ways. Decoding comes first: it rejects whatever the two interpreters could not
 * follow, fixes which way the conditional branches have to go, and records the registers read
 * before being written. One interpreter works on plain register values and stops at stores; the
 * other works on values of the form base + step * k and keeps its loads and stores in a private
 * list of words. The second also collects the branch comparisons whose operands move with k, and
 * from these the last function works out how many iterations keep to the same path.
 */
#include "loop_body.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "hex.h"

namespace emu {
namespace {

constexpr int kPcIndex = 15;  // PC as an operand (loads from the literal pool)
constexpr int kNoReg = -1;
// Compared by content in the fail helper of run to set left_path, so a failure that means the loop
// has ended has to use this constant and not a similar text.
constexpr const char* kLeftPath = "the path differs from the one seen";

enum class Op { Mov, Add, Sub, Lsl, Lsr, Asr, And, Orr, Eor, Bic, Cmp, Cmn, Ldr, Str, B, Cbz, Cbnz, Bl, Bx, Nop };

// r0-r12, sp, lr as 0..14, PC as 15; -1 for anything else.
int reg_index(int cs_reg) {
  if (cs_reg >= ARM_REG_R0 && cs_reg <= ARM_REG_R12) return cs_reg - ARM_REG_R0;
  if (cs_reg == ARM_REG_SP) return kLoopSp;
  if (cs_reg == ARM_REG_LR) return 14;
  if (cs_reg == ARM_REG_PC) return kPcIndex;
  return kNoReg;
}

// The flags a condition reads.
bool condition_holds(int cc, uint32_t f) {
  const bool n = f & kFlagN, z = f & kFlagZ, c = f & kFlagC, v = f & kFlagV;
  switch (cc) {
    case ARM_CC_EQ: return z;
    case ARM_CC_NE: return !z;
    case ARM_CC_HS: return c;
    case ARM_CC_LO: return !c;
    case ARM_CC_MI: return n;
    case ARM_CC_PL: return !n;
    case ARM_CC_VS: return v;
    case ARM_CC_VC: return !v;
    case ARM_CC_HI: return c && !z;
    case ARM_CC_LS: return !c || z;
    case ARM_CC_GE: return n == v;
    case ARM_CC_LT: return n != v;
    case ARM_CC_GT: return !z && n == v;
    case ARM_CC_LE: return z || n != v;
    // Reached by the always condition, which reads no flag.
    default: return true;
  }
}

uint32_t nz(uint32_t r) { return (r & 0x80000000u ? kFlagN : 0) | (r == 0 ? kFlagZ : 0); }

// Flags of x - y as the ARM sets them: carry means no borrow, and overflow needs operands of
// different sign with a result whose sign differs from x. For 3 - 5, N is set and C clear; for
// 0x80000000 - 1, the result 0x7FFFFFFF sets both C and V.
uint32_t sub_flags(uint32_t x, uint32_t y) {
  const uint32_t r = x - y;
  return nz(r) | (x >= y ? kFlagC : 0) | (((x ^ y) & (x ^ r)) >> 31 ? kFlagV : 0);
}

// Flags of x + y. A 32-bit sum that wrapped is smaller than either operand, so r < x is the carry;
// overflow needs operands of equal sign and a result of the other. 0xFFFFFFFF + 1 gives 0 with Z
// and C set and V clear.
uint32_t add_flags(uint32_t x, uint32_t y) {
  const uint32_t r = x + y;
  return nz(r) | (r < x ? kFlagC : 0) | ((~(x ^ y) & (x ^ r)) >> 31 ? kFlagV : 0);
}

Affine constant(uint32_t v) { return {v, 0, true}; }

// Whether the result goes to rd. Compares set flags alone, a store reads its rd, and BL writes LR,
// which the callers handle apart.
bool writes_rd(Op op) {
  switch (op) {
    case Op::Mov:
    case Op::Add:
    case Op::Sub:
    case Op::Lsl:
    case Op::Lsr:
    case Op::Asr:
    case Op::And:
    case Op::Orr:
    case Op::Eor:
    case Op::Bic:
    case Op::Ldr: return true;
    default: return false;
  }
}
// The base and step of 0 mean nothing here. Code has to look at known before using them, as fixed
// does.
Affine unknown() { return {0, 0, false}; }
// The same value in every iteration, so its base can be used as a plain number.
bool fixed(const Affine& a) { return a.known && a.step == 0; }

}  // namespace

// One decoded instruction in a form both interpreters share. Register fields hold indexes into the
// register array, with 15 for PC and -1 for no register; a negative rm tells the interpreters to
// take imm as the second operand.
struct LoopBody::Instruction {
  Op op = Op::Nop;
  uint32_t address = 0;
  uint32_t size = 0;
  int rd = kNoReg, rn = kNoReg, rm = kNoReg;  // rm: kNoReg with an immediate
  uint32_t imm = 0;
  bool sets_flags = false;
  int cc = ARM_CC_AL;
  uint32_t target = 0;  // branch target
  // For the last instruction of a block: the next block's address, and
  // whether a conditional branch must be taken to reach it.
  bool block_end = false;
  uint32_t next_block = 0;
  bool taken = false;
};

// If Capstone cannot be opened, csh_ stays 0 and decode refuses each request, so construction
// itself does not fail.
LoopBody::LoopBody() {
  csh handle = 0;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle) == CS_ERR_OK) {
    // Decoding reads the operands, condition and writeback from the detail record, which Capstone
    // fills in only with this option on.
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    csh_ = handle;
  }
}

LoopBody::~LoopBody() {
  if (csh_) {
    csh handle = csh_;
    cs_close(&handle);
  }
}

// Builds code_ block by block and stops at the first instruction it cannot model exactly. A
// refusal here costs only the speed-up, while a wrongly accepted instruction would give wrong
// results, so each case accepts narrow operand forms and the default rejects the rest.
bool LoopBody::decode(const std::vector<std::pair<uint32_t, uint32_t>>& blocks, const MemoryMap& memory,
                      std::string& why, bool calls) {
  code_.clear();
  if (!csh_) {
    why = "no disassembler";
    return false;
  }
  const csh handle = csh_;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto [address, size] = blocks[b];
    // The block after the last one is the first, which closes the loop.
    const uint32_t next_block = blocks[(b + 1) % blocks.size()].first;
    // Code in flash only: the loop cannot store to it.
    const uint32_t off = address - kFlashBase;
    // An address below the flash base wraps to a huge offset, so it is then tried as an offset
    // itself. Code run through low addresses is thus read from the same flash bytes.
    const uint32_t phys = off < kFlashSize ? off : address;
    // The size is compared with the room left after phys, because phys + size could wrap around 32
    // bits.
    if (phys >= kFlashSize || size == 0 || size > kFlashSize - phys) {
      why = "code outside flash at " + text::hex(address);
      return false;
    }
    cs_insn* insn = nullptr;
    const size_t n = cs_disasm(handle, memory.flash() + phys, size, address, 0, &insn);
    uint32_t decoded = 0;
    for (size_t i = 0; i < n; ++i) decoded += insn[i].size;
    // Capstone stops at bytes it cannot decode. Unless the sizes add up to the block, its tail
    // would be missing from the model.
    bool ok = n > 0 && decoded == size;
    for (size_t i = 0; ok && i < n; ++i) {
      const cs_insn& in = insn[i];
      const cs_arm& arm = in.detail->arm;
      Instruction ins;
      ins.address = static_cast<uint32_t>(in.address);
      ins.size = in.size;
      ins.cc = arm.cc == ARM_CC_INVALID ? ARM_CC_AL : arm.cc;
      ins.sets_flags = arm.update_flags;
      const cs_arm_op* o = arm.operands;
      const int count = arm.op_count;
      for (int j = 0; j < count; ++j)
        if (o[j].shift.type != ARM_SFT_INVALID && o[j].shift.value != 0) ok = false;  // shifted operands
      // Writeback changes the base register as well, and an Instruction has room for only one
      // destination.
      if (arm.writeback) ok = false;
      auto reg = [&](int j) { return j < count && o[j].type == ARM_OP_REG ? reg_index(o[j].reg) : kNoReg; };
      // rd, rn, op2 or rd, op2 (rd is rn): op2 a register or an immediate.
      auto three = [&]() {
        if (count < 2 || count > 3) return false;
        ins.rd = reg(0);
        ins.rn = count == 3 ? reg(1) : ins.rd;
        const cs_arm_op& op2 = o[count - 1];
        if (op2.type == ARM_OP_IMM)
          ins.imm = static_cast<uint32_t>(op2.imm);
        else if (op2.type == ARM_OP_REG)
          ins.rm = reg_index(op2.reg);
        else
          return false;
        // The destination is limited to r0-r12, so SP and LR stay as they were, while both may
        // still be read. PC is refused as an operand because the register array has no entry for
        // it.
        return ins.rd >= 0 && ins.rd < kLoopSp && ins.rn >= 0 && ins.rn < kPcIndex &&
               (op2.type == ARM_OP_IMM || (ins.rm >= 0 && ins.rm < kPcIndex));
      };
      // A conditionally executed instruction would need its own path condition; only B has one.
      if (ins.cc != ARM_CC_AL && in.id != ARM_INS_B) ok = false;  // conditional execution outside branches
      switch (in.id) {
        case ARM_INS_NOP: ins.op = Op::Nop; break;
        case ARM_INS_MOV:
          ins.op = Op::Mov;
          ok = ok && count == 2 && reg(0) >= 0 && reg(0) < kLoopSp;
          ins.rd = reg(0);
          if (ok && o[1].type == ARM_OP_IMM) {
            ins.imm = static_cast<uint32_t>(o[1].imm);
            // A 32-bit MOVS of a modified immediate may set the carry from it.
            if (ins.sets_flags && in.size == 4) ok = false;
          } else if (ok) {
            ins.rm = reg(1);
            ok = ins.rm >= 0 && ins.rm < kPcIndex;
          }
          break;
        // MOVW clears the upper half of the register, so it is a plain move of a constant. MOVT
        // keeps the lower half and falls to the default case.
        case ARM_INS_MOVW:
          ins.op = Op::Mov;
          ok = ok && count == 2 && reg(0) >= 0 && reg(0) < kLoopSp && o[1].type == ARM_OP_IMM;
          ins.rd = reg(0);
          if (ok) ins.imm = static_cast<uint32_t>(o[1].imm);
          break;
        case ARM_INS_ADD:
        case ARM_INS_SUB:
        case ARM_INS_AND:
        case ARM_INS_ORR:
        case ARM_INS_EOR:
        case ARM_INS_BIC:
          ins.op = in.id == ARM_INS_ADD   ? Op::Add
                   : in.id == ARM_INS_SUB ? Op::Sub
                   : in.id == ARM_INS_AND ? Op::And
                   : in.id == ARM_INS_ORR ? Op::Orr
                   : in.id == ARM_INS_EOR ? Op::Eor
                                          : Op::Bic;
          ok = ok && three();
          // Flag-setting logic with a 32-bit immediate may set the carry from it.
          if (ok && ins.sets_flags && ins.rm == kNoReg && in.size == 4 && ins.op != Op::Add && ins.op != Op::Sub)
            ok = false;
          break;
        case ARM_INS_LSL:
        case ARM_INS_LSR:
        case ARM_INS_ASR:
          ins.op = in.id == ARM_INS_LSL ? Op::Lsl : in.id == ARM_INS_LSR ? Op::Lsr : Op::Asr;
          // LSL by 0 to 31; LSR and ASR by 1 to 32.
          ok = ok && three() && ins.rm == kNoReg && (ins.op == Op::Lsl ? ins.imm < 32 : ins.imm >= 1 && ins.imm <= 32);
          break;
        case ARM_INS_CMP:
        case ARM_INS_CMN:
          ins.op = in.id == ARM_INS_CMP ? Op::Cmp : Op::Cmn;
          ins.sets_flags = true;
          ok = ok && count == 2 && reg(0) >= 0 && reg(0) < kPcIndex;
          ins.rn = reg(0);
          if (ok && o[1].type == ARM_OP_IMM)
            ins.imm = static_cast<uint32_t>(o[1].imm);
          else if (ok) {
            ins.rm = reg(1);
            ok = ins.rm >= 0 && ins.rm < kPcIndex;
          }
          break;
        case ARM_INS_LDR:
        case ARM_INS_STR:
          ins.op = in.id == ARM_INS_LDR ? Op::Ldr : Op::Str;
          // A plain base and displacement only: an index register would be a second input to the
          // address that the interpreters do not add.
          ok = ok && count == 2 && o[1].type == ARM_OP_MEM && o[1].mem.index == ARM_REG_INVALID && !o[1].subtracted;
          ins.rd = reg(0);
          // A store may save SP or LR, since it only reads them. A load has to target r0-r12.
          ok = ok && ins.rd >= 0 && (ins.op == Op::Str ? ins.rd < kPcIndex : ins.rd < kLoopSp);
          if (ok) {
            ins.rn = reg_index(o[1].mem.base);
            ins.imm = static_cast<uint32_t>(o[1].mem.disp);
            // PC as a base is accepted for loads alone, which read the literal pool.
            ok = ins.rn >= 0 && (ins.rn < kPcIndex || ins.op == Op::Ldr);
          }
          break;
        case ARM_INS_B:
          ins.op = Op::B;
          ok = ok && count == 1 && o[0].type == ARM_OP_IMM;
          if (ok) ins.target = static_cast<uint32_t>(o[0].imm);
          break;
        case ARM_INS_CBZ:
        case ARM_INS_CBNZ:
          ins.op = in.id == ARM_INS_CBZ ? Op::Cbz : Op::Cbnz;
          ok = ok && count == 2 && o[1].type == ARM_OP_IMM;
          ins.rn = reg(0);
          ok = ok && ins.rn >= 0 && ins.rn < kPcIndex;
          if (ok) ins.target = static_cast<uint32_t>(o[1].imm);
          break;
        case ARM_INS_BL:
          ins.op = Op::Bl;
          ok = ok && calls && count == 1 && o[0].type == ARM_OP_IMM;
          if (ok) ins.target = static_cast<uint32_t>(o[0].imm);
          break;
        case ARM_INS_BX:
          // The target is known only when the iteration runs.
          ins.op = Op::Bx;
          ins.rm = reg(0);
          ok = ok && calls && count == 1 && ins.rm >= 0 && ins.rm < kPcIndex;
          break;
        default: ok = false; break;
      }
      const bool branch =
          ins.op == Op::B || ins.op == Op::Cbz || ins.op == Op::Cbnz || ins.op == Op::Bl || ins.op == Op::Bx;
      const bool last = i + 1 == n;
      // Control may leave a block only at its end; a branch in the middle would make the rest of
      // the block conditional.
      if (branch && !last) ok = false;
      if (ok && last) {
        ins.block_end = true;
        ins.next_block = next_block;
        const uint32_t fallthrough = ins.address + ins.size;
        // The path is checked while decoding wherever the successor is known from the code. A
        // conditional branch may lead to its target or to the next instruction, and taken records
        // which of them the observed path used.
        if (!branch) {
          ok = next_block == fallthrough;
        } else if (ins.op == Op::Bx) {
          // Checked against the register when the iteration runs.
        } else if (ins.op == Op::Bl || (ins.op == Op::B && ins.cc == ARM_CC_AL)) {
          ok = next_block == ins.target;
        } else {
          ok = next_block == ins.target || next_block == fallthrough;
          ins.taken = next_block == ins.target;
        }
      }
      if (!ok)
        why = std::string("not a simple loop: ") + in.mnemonic + " " + in.op_str + " at " + text::hex(ins.address);
      code_.push_back(ins);
    }
    if (n == 0 && why.empty()) why = "undecodable code at " + text::hex(address);
    if (n > 0 && decoded != size && why.empty()) why = "block at " + text::hex(address) + " not decoded whole";
    // Freed before the failure return below, so both outcomes release Capstone's array. The error
    // text above still needs it.
    cs_free(insn, n);
    if (!ok) {
      if (why.empty()) why = "not a simple loop at " + text::hex(address);
      // A partly decoded body must not be left for the interpreters to run.
      code_.clear();
      return false;
    }
  }
  // What the iteration reads of the state at its head, and what it writes.
  live_in_ = written_ = 0;
  for (const Instruction& ins : code_) {
    uint16_t reads = 0, writes = 0;
    auto read = [&](int reg) {
      if (reg >= 0 && reg < kPcIndex) reads |= static_cast<uint16_t>(1u << reg);
    };
    read(ins.rn);
    read(ins.rm);
    if (ins.op == Op::Str) read(ins.rd);
    if (writes_rd(ins.op)) writes = static_cast<uint16_t>(1u << ins.rd);
    if (ins.op == Op::Bl) writes = 1u << 14;
    // Taken against the registers written by earlier instructions, before this one's own write is
    // added. ADD r0, r0, #1 at the start therefore counts r0 as both read at the head and written.
    live_in_ |= reads & ~written_;
    written_ |= writes;
  }
  return !code_.empty();
}

// Follows the same instruction list as run, but on bare numbers and without the slot list.
// Registers and flags are changed as it goes, so a caller that may need the old state after a
// false return has to keep a copy.
bool LoopBody::run_plain(std::array<uint32_t, kLoopRegs>& r, uint32_t& flags, const MemoryMap& memory,
                         const DeviceRead* device) const {
  uint32_t written = 0;  // flags written so far
  for (const Instruction& ins : code_) {
    const uint32_t x = ins.rn >= 0 && ins.rn < kPcIndex ? r[ins.rn] : 0;
    const uint32_t y = ins.rm >= 0 ? r[ins.rm] : ins.imm;
    uint32_t result = 0, new_flags = 0, mask = 0;
    switch (ins.op) {
      case Op::Nop: break;
      case Op::Mov:
        result = y;
        mask = kFlagN | kFlagZ;
        new_flags = nz(result);
        break;
      case Op::Add:
      case Op::Cmn:
        result = x + y;
        mask = kFlagsNzcv;
        new_flags = add_flags(x, y);
        break;
      case Op::Sub:
      case Op::Cmp:
        result = x - y;
        mask = kFlagsNzcv;
        new_flags = sub_flags(x, y);
        break;
      case Op::Lsl:
      case Op::Lsr:
      case Op::Asr: {
        const uint32_t sh = ins.imm;
        // A shift by 32 is replaced by one of 31, which also fills the word with the sign bit and
        // is defined in C++.
        const uint32_t asr = static_cast<uint32_t>(static_cast<int32_t>(x) >> (sh == 32 ? 31 : sh));
        result = ins.op == Op::Lsl ? x << sh : ins.op == Op::Lsr ? (sh == 32 ? 0 : x >> sh) : asr;
        // A shift by 0 leaves the carry as it was, and no shift changes V, so the mask keeps those
        // flags from being overwritten.
        mask = sh == 0 ? (kFlagN | kFlagZ) : kFlagsNzcv & ~kFlagV;
        // The carry is the last bit shifted out. For x = 0x80000001, LSL by 1 takes bit 31 and LSR
        // by 1 takes bit 0, so both set it.
        const bool carry = ins.op == Op::Lsl ? (sh ? (x >> (32 - sh)) & 1u : 0u) : (x >> (sh - 1)) & 1u;
        new_flags = nz(result) | (carry ? kFlagC : 0);
        break;
      }
      case Op::And: result = x & y; break;
      case Op::Orr: result = x | y; break;
      case Op::Eor: result = x ^ y; break;
      case Op::Bic: result = x & ~y; break;
      case Op::Ldr: {
        // A PC-relative load counts from the instruction address plus 4, rounded down to a word.
        // At 0x102 with an offset of 8 that is 0x104 + 8 = 0x10C.
        const uint32_t address = ins.rn == kPcIndex ? ((ins.address + 4u) & ~3u) + ins.imm : x + ins.imm;
        if (address & 3u) return false;
        // One unsigned comparison covers both ends: an address below flash wraps to a large
        // number, and the last 3 bytes are excluded because a whole word has to fit.
        if (address - kFlashBase <= kFlashSize - 4) {
          result = memory.read_word(address);
        } else if (device && address == device->address) {
          result = device->value;
        } else if (MemoryMap::in_ram(address, 4)) {
          memory.read(address, &result, 4);
        } else {
          return false;
        }
        break;
      }
      // Memory is read-only here, so there is no private copy in which a later load could find the
      // stored value.
      case Op::Str: return false;
      case Op::Bl:
        // A2.3.2: BL leaves the return address with bit 0 set (Thumb).
        r[14] = (ins.address + ins.size) | 1u;
        break;
      case Op::Bx:
        // A2.3.2 BXWritePC: bit 0 clear faults (INVSTATE); an EXC_RETURN
        // value returns from an exception. Neither is an iteration.
        if (!(y & 1u) || y >= 0xF0000000u || (y & ~1u) != ins.next_block) return false;
        break;
      case Op::B:
      case Op::Cbz:
      case Op::Cbnz: break;
    }
    if (ins.op == Op::And || ins.op == Op::Orr || ins.op == Op::Eor || ins.op == Op::Bic) {
      mask = kFlagN | kFlagZ;
      new_flags = nz(result);
    }
    if (writes_rd(ins.op)) r[ins.rd] = result;
    if (ins.sets_flags && mask) {
      // Only the flags in the mask are replaced, so a move after a compare keeps the compare's C
      // and V.
      flags = (flags & ~mask) | (new_flags & mask);
      written |= mask;
    }
    if (ins.op == Op::Cbz || ins.op == Op::Cbnz) {
      if ((ins.op == Op::Cbz ? x == 0 : x != 0) != ins.taken) return false;
    } else if (ins.op == Op::B && ins.cc != ARM_CC_AL) {
      const uint32_t needed = flags_tested(ins.cc);
      // A condition on flags left by the previous iteration is refused, so the outcome depends on
      // the registers and loaded values alone. The direction must also match the one recorded
      // while decoding.
      if ((written & needed) != needed || condition_holds(ins.cc, flags) != ins.taken) return false;
    }
  }
  return true;
}

// Symbolic run of one iteration. Neither the input state nor memory is changed: registers are
// copied and stores go to the slot list, so a failure at any point leaves nothing to undo. Each
// operation either yields a value exactly affine in k or marks it unknown, and an unknown value
// causes a failure only when an address or a branch depends on it.
IterationResult LoopBody::run(const IterationState& in, const MemoryMap& memory) const {
  IterationResult res;
  std::array<Affine, kLoopRegs> r = in.regs;
  std::vector<MemorySlot> slots;  // touched so far, with their current values
  uint32_t flags = in.flags;
  bool flags_known = true;
  bool compare = false;  // the last flag writer was CMP or SUBS
  Affine cmp_x, cmp_y;
  uint32_t written = 0;
  auto fail = [&](const std::string& why, uint32_t at) {
    res.ok = false;
    res.left_path = why == kLeftPath;
    res.why = why + " at " + text::hex(at);
    return res;
  };
  // Finds the word or adds it, first from the input state and otherwise from memory as a constant.
  // The reference is valid only until the next call, because adding a slot may move the vector.
  auto slot = [&](uint32_t address) -> MemorySlot& {
    for (MemorySlot& s : slots)
      if (s.address == address) return s;
    MemorySlot s{address, {}};
    const auto given =
        std::find_if(in.memory.begin(), in.memory.end(), [&](const MemorySlot& m) { return m.address == address; });
    if (given != in.memory.end()) {
      s.value = given->value;
    } else {
      uint32_t v = 0;
      memory.read(address, &v, 4);
      s.value = constant(v);
    }
    slots.push_back(s);
    return slots.back();
  };
  for (const Instruction& ins : code_) {
    // Operands are copied before the result is written, so for SUBS r0, r0, #1 the comparison kept
    // for a later branch uses the old r0.
    const Affine x = ins.rn >= 0 && ins.rn < kPcIndex ? r[ins.rn] : Affine{};
    const Affine y = ins.rm >= 0 ? r[ins.rm] : constant(ins.imm);
    Affine result;
    uint32_t new_flags = 0, mask = 0;
    bool new_known = false;
    const bool both_fixed = fixed(x) && fixed(y);
    switch (ins.op) {
      case Op::Nop: break;
      case Op::Mov:
        result = ins.rm >= 0 ? r[ins.rm] : constant(ins.imm);
        mask = kFlagN | kFlagZ;
        new_known = fixed(result);
        new_flags = nz(result.base);
        break;
      case Op::Add:
      case Op::Sub:
      case Op::Cmp:
      case Op::Cmn: {
        const bool sub = ins.op == Op::Sub || ins.op == Op::Cmp;
        // Sums and differences of affine values are affine, with bases and steps combined
        // separately. With x = {10, step 2} and y = {3, step 1}, x - y is {7, step 1}; at k = 4
        // that is 18 - 7 = 11.
        if (x.known && y.known)
          result =
              sub ? Affine{x.base - y.base, x.step - y.step, true} : Affine{x.base + y.base, x.step + y.step, true};
        else
          result = unknown();
        mask = kFlagsNzcv;
        new_known = both_fixed;
        // Worked out from the bases even when an operand moves; new_known is then false, which
        // keeps these flags from being trusted for other iterations.
        new_flags = sub ? sub_flags(x.base, y.base) : add_flags(x.base, y.base);
        break;
      }
      case Op::Lsl:
      case Op::Lsr:
      case Op::Asr: {
        const uint32_t s = ins.imm;
        if (ins.op == Op::Lsl && x.known) {
          // {3, step 1} shifted by 2 becomes {12, step 4}: at k = 2, 5 << 2 is 20, as is 12 + 2 *
          // 4. Right shifts drop low bits and lose this property, so they need a fixed operand.
          result = {x.base << s, x.step << s, true};  // a multiplication by 2^s: stays affine
        } else if (fixed(x)) {
          const uint32_t v = x.base;
          if (ins.op == Op::Lsr)
            result = constant(s == 32 ? 0 : v >> s);
          else
            result = constant(static_cast<uint32_t>(static_cast<int32_t>(v) >> (s == 32 ? 31 : s)));
        } else {
          result = unknown();
        }
        mask = s == 0 ? (kFlagN | kFlagZ) : kFlagsNzcv & ~kFlagV;
        new_known = fixed(x);
        if (new_known) {
          const uint32_t v = x.base;
          const bool carry = ins.op == Op::Lsl ? (s ? (v >> (32 - s)) & 1u : 0u) : (v >> (s - 1)) & 1u;
          new_flags = nz(result.base) | (carry ? kFlagC : 0);
        }
        break;
      }
      case Op::And:
      case Op::Orr:
      case Op::Eor:
      case Op::Bic: {
        if (both_fixed) {
          const uint32_t a = x.base, b = y.base;
          result = constant(ins.op == Op::And ? a & b : ins.op == Op::Orr ? a | b : ins.op == Op::Eor ? a ^ b : a & ~b);
        } else {
          // AND, OR and the like on a moving value are in general not affine, so the result is
          // given up.
          result = unknown();
        }
        mask = kFlagN | kFlagZ;
        new_known = both_fixed;
        new_flags = nz(result.base);
        break;
      }
      case Op::Ldr:
      case Op::Str: {
        uint32_t address;
        if (ins.rn == kPcIndex) {
          address = ((ins.address + 4u) & ~3u) + ins.imm;  // the literal pool: word-aligned PC
        } else {
          const Affine base = r[ins.rn];
          // With a moving base each iteration would touch another word, and a slot stands for one
          // fixed address.
          if (!fixed(base)) return fail("an access through a moving pointer", ins.address);
          address = base.base + ins.imm;
        }
        // Slots are keyed by word address. Aligned words cannot overlap, so a store to one slot
        // cannot change another.
        if (address & 3u) return fail("an unaligned access", ins.address);
        if (ins.op == Op::Ldr && address - kFlashBase <= kFlashSize - 4) {
          result = constant(memory.read_word(address));  // flash: does not change
        } else if (!MemoryMap::in_ram(address, 4)) {
          return fail("an access outside SRAM (" + text::hex(address) + ")", ins.address);
        } else if (ins.op == Op::Ldr) {
          result = slot(address).value;
        } else {
          // Later loads of this address in the same iteration get this value, step included, which
          // is how a counter kept on the stack stays affine.
          slot(address).value = r[ins.rd];
        }
        break;
      }
      case Op::Bl:
      case Op::Bx: return fail("a call (run_plain follows calls)", ins.address);
      case Op::B:
      case Op::Cbz:
      case Op::Cbnz: break;
    }
    if (writes_rd(ins.op)) r[ins.rd] = result;
    if (ins.sets_flags && mask) {
      // Flags the instruction leaves alone keep their value, known or not.
      const bool rest_known = flags_known || (mask == kFlagsNzcv);
      // A partial update is known only if the flags it leaves alone were known too: MOVS of a
      // constant after a compare of moving values still leaves C and V unknown.
      flags_known = new_known && rest_known;
      flags = (flags & ~mask) | (new_flags & mask);
      written |= mask;
      // Only a subtraction counts, because iterations_on_path evaluates conditions again with
      // sub_flags. A branch on the flags of ADDS or CMN with a moving operand therefore fails
      // below.
      compare = (ins.op == Op::Cmp || ins.op == Op::Sub) && x.known && y.known;
      cmp_x = x;
      cmp_y = y;
    }
    if (ins.op == Op::Cbz || ins.op == Op::Cbnz) {
      const Affine v = r[ins.rn];
      if (!v.known) return fail("a branch on an unknown value", ins.address);
      // CBZ and CBNZ become an equality compare with 0. With a fixed operand the outcome is
      // settled here; otherwise the condition is left for iterations_on_path.
      PathCondition c{v, constant(0), ins.op == Op::Cbz ? ARM_CC_EQ : ARM_CC_NE, ins.taken};
      if (fixed(v)) {
        const bool taken = ins.op == Op::Cbz ? v.base == 0 : v.base != 0;
        if (taken != ins.taken) return fail(kLeftPath, ins.address);
      } else {
        res.conditions.push_back(c);
      }
    } else if (ins.op == Op::B && ins.cc != ARM_CC_AL) {
      const uint32_t needed = flags_tested(ins.cc);
      if ((written & needed) != needed) return fail("a branch on flags of the previous iteration", ins.address);
      if (flags_known) {
        if (condition_holds(ins.cc, flags) != ins.taken) return fail(kLeftPath, ins.address);
      } else if (compare) {
        // A moving comparison is not tested here, not even for k = 0; iterations_on_path does that
        // first.
        res.conditions.push_back({cmp_x, cmp_y, ins.cc, ins.taken});
      } else {
        return fail("a branch on flags that are not a compare", ins.address);
      }
    }
  }
  res.ok = true;
  res.out.regs = r;
  res.out.flags = flags;
  // Moved out last; the slot helper must not be used after this.
  res.out.memory = std::move(slots);
  res.flags_known = flags_known;
  return res;
}

// Takes the conditions in turn and lets each lower n, so a later one is examined only over the
// iterations the earlier ones allow. The count may be lower than the true one where an operand
// wraps, but the iterations it covers stay on the path.
uint64_t LoopBody::iterations_on_path(const std::vector<PathCondition>& conditions, uint64_t limit) {
  uint64_t n = limit;
  for (const PathCondition& c : conditions) {
    // Also covers a limit of 0, for which n - 1 below would wrap around.
    if (n == 0) break;
    auto holds = [&](uint64_t k) { return condition_holds(c.cc, sub_flags(c.x.at(k), c.y.at(k))) == c.taken; };
    if (!holds(0)) return 0;
    const bool is_signed = c.cc == ARM_CC_GE || c.cc == ARM_CC_LT || c.cc == ARM_CC_GT || c.cc == ARM_CC_LE;
    const bool is_unsigned = c.cc == ARM_CC_HS || c.cc == ARM_CC_LO || c.cc == ARM_CC_HI || c.cc == ARM_CC_LS ||
                             c.cc == ARM_CC_EQ || c.cc == ARM_CC_NE;
    if (!is_signed && !is_unsigned) {
      n = std::min<uint64_t>(n, 1);  // a sign or overflow test: no monotone bound
      continue;
    }
    // Over the iterations where neither operand wraps around in the
    // comparison's domain, both are exact linear integers in k and the
    // comparison changes its outcome at most once (equality: at one k).
    const int64_t lo = is_signed ? std::numeric_limits<int32_t>::min() : 0;
    const int64_t hi = is_signed ? std::numeric_limits<int32_t>::max() : std::numeric_limits<uint32_t>::max();
    auto value = [&](const Affine& a) {
      // The same bits are read in the domain of the comparison: 0xFFFFFFFF is -1 for LT and
      // 4294967295 for LO.
      return is_signed ? static_cast<int64_t>(static_cast<int32_t>(a.base)) : static_cast<int64_t>(a.base);
    };
    // Steps are read as signed in both domains, so a counter going down by one, with step
    // 0xFFFFFFFF, is a slope of -1 and not a huge rise.
    auto step = [](const Affine& a) { return static_cast<int64_t>(static_cast<int32_t>(a.step)); };
    // The last k at which the operand is still inside its domain. Unsigned 10 with step -3 gives
    // 10 / 3 = 3, for the values 10, 7, 4 and 1; a fixed operand never limits the range.
    auto no_wrap = [&](const Affine& a) -> uint64_t {
      const int64_t v = value(a), s = step(a);
      if (s > 0) return static_cast<uint64_t>((hi - v) / s);
      if (s < 0) return static_cast<uint64_t>((v - lo) / -s);
      return UINT64_MAX;
    };
    const uint64_t end = std::min({n - 1, no_wrap(c.x), no_wrap(c.y)});  // last k known to be exact
    uint64_t on_path = end + 1;
    if (c.cc == ARM_CC_EQ || c.cc == ARM_CC_NE) {
      // Equality is solved directly, since its outcome can change at one k and change back, which
      // a binary search could miss.
      const int64_t d0 = value(c.x) - value(c.y), dk = step(c.x) - step(c.y);
      if (dk == 0) {
        on_path = n;  // the difference never changes
      } else if (d0 == 0) {
        // Equal now and moving apart, so the next iteration already differs.
        on_path = 1;
      } else if (d0 % dk == 0 && -d0 / dk > 0) {
        // The operands meet at k = -d0 / dk, and the iterations before it stay on the path.
        // Counting down from 10 to a bound of 0 gives d0 = 10 and dk = -1, so 10 iterations. If d0
        // is no multiple of dk they step past each other without being equal.
        on_path = std::min(on_path, static_cast<uint64_t>(-d0 / dk));
      }
    } else if (end >= 1 && !holds(end)) {
      // The first k in [1, end] where the outcome changes.
      uint64_t good = 0, bad = end;
      // The condition holds at good and fails at bad throughout the search. For x = 3 with step 1,
      // LT against 10 and a limit of 100, it narrows 0 and 99 down to bad = 7: iterations 0 to 6
      // stay on the path, which is 7 of them.
      while (bad - good > 1) {
        const uint64_t mid = good + (bad - good) / 2;
        (holds(mid) ? good : bad) = mid;
      }
      on_path = bad;
    }
    n = std::min(n, on_path);
  }
  return n;
}

}  // namespace emu
