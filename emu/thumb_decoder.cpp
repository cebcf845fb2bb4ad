/*
 * Turns Thumb code bytes into records of what each instruction does: the memory access it makes,
 * how it moves its base register, and register-plus-constant results. decode runs Capstone over
 * the bytes, then describe_access and describe_move fill in each record from Capstone's operand
 * details. Register numbers are stored as Unicorn's, translated by engine_reg. Later,
 * access_address and condition_holds combine a record's fields with live register and flag values
 * to get the address and whether the instruction executes. Whatever does not apply to an
 * instruction is left at the record's defaults.
 */
#include "thumb_decoder.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <cstring>

namespace emu {
namespace {

// Relies on both libraries numbering r0 to r12 consecutively. Other registers, such as the
// floating-point ones, give -1, and decode leaves those out of writes.
int engine_reg(unsigned cs_reg) {
  if (cs_reg >= ARM_REG_R0 && cs_reg <= ARM_REG_R12) return UC_ARM_REG_R0 + static_cast<int>(cs_reg - ARM_REG_R0);
  switch (cs_reg) {
    case ARM_REG_SP: return UC_ARM_REG_SP;
    case ARM_REG_LR: return UC_ARM_REG_LR;
    case ARM_REG_PC: return UC_ARM_REG_PC;
    default: return -1;
  }
}

// Bytes one register of a register list stands for (S registers 4, D 8,
// core registers 4).
uint32_t list_register_bytes(unsigned cs_reg) { return cs_reg >= ARM_REG_D0 && cs_reg <= ARM_REG_D31 ? 8 : 4; }

void describe_access(const cs_insn& insn, ThumbInstruction& out) {
  const cs_arm& arm = insn.detail->arm;
  const unsigned id = insn.id;
  // Multiple loads and stores: a register list and a base (PUSH, POP,
  // VPUSH, VPOP: the stack pointer).
  const bool push = id == ARM_INS_PUSH || id == ARM_INS_VPUSH;
  const bool pop = id == ARM_INS_POP || id == ARM_INS_VPOP;
  const bool multiple = push || pop || id == ARM_INS_LDM || id == ARM_INS_STM || id == ARM_INS_LDMDB ||
                        id == ARM_INS_STMDB || id == ARM_INS_VLDMIA || id == ARM_INS_VSTMIA || id == ARM_INS_VLDMDB ||
                        id == ARM_INS_VSTMDB;
  if (multiple) {
    int first_list = 1;
    if (push || pop) {
      out.base = UC_ARM_REG_SP;
      first_list = 0;
    } else {
      out.base = engine_reg(arm.operands[0].reg);
    }
    uint32_t bytes = 0;
    for (int i = first_list; i < arm.op_count; ++i)
      if (arm.operands[i].type == ARM_OP_REG) bytes += list_register_bytes(arm.operands[i].reg);
    // PUSH {r4, r5, lr} gives 12 bytes and VPUSH {d8, d9} gives 16. A descending access starts at
    // base minus bytes, so with sp at 0x20001000 that first PUSH writes from 0x20000FF4 upwards.
    out.bytes = bytes;
    out.descending = push || id == ARM_INS_STMDB || id == ARM_INS_LDMDB || id == ARM_INS_VSTMDB || id == ARM_INS_VLDMDB;
    const bool load = pop || id == ARM_INS_LDM || id == ARM_INS_LDMDB || id == ARM_INS_VLDMIA || id == ARM_INS_VLDMDB;
    out.access = load ? ThumbInstruction::Access::Read : ThumbInstruction::Access::Write;
    out.alignment_mask = 3;
    out.writeback = push || pop || arm.writeback;
    if (out.writeback) {
      // The base moves past the registers, unless it is loaded itself.
      bool base_listed = false;
      for (int i = first_list; i < arm.op_count; ++i)
        base_listed |= arm.operands[i].type == ARM_OP_REG && engine_reg(arm.operands[i].reg) == out.base;
      out.base_step_known = !(load && base_listed);
      out.base_step = out.descending ? -static_cast<int32_t>(bytes) : static_cast<int32_t>(bytes);
    }
    return;
  }
  // Single loads and stores: one memory operand.
  const cs_arm_op* mem = nullptr;
  int mem_at = -1;
  for (int i = 0; i < arm.op_count; ++i)
    if (arm.operands[i].type == ARM_OP_MEM) {
      mem = &arm.operands[i];
      mem_at = i;
      break;
    }
  if (!mem) return;
  struct Kind {
    unsigned id;
    bool load;
    uint32_t bytes;
    uint32_t alignment_mask;
  };
  // The mask holds the address bits that must be zero. Plain loads and stores accept any address
  // and have 0, while LDRD and STRD need only word alignment despite their 8 bytes, hence 3. PLD
  // and PLI have no bytes and so are recorded as no access.
  static constexpr Kind kKinds[] = {
      {ARM_INS_LDR, true, 4, 0},    {ARM_INS_LDRH, true, 2, 0},    {ARM_INS_LDRSH, true, 2, 0},
      {ARM_INS_LDRB, true, 1, 0},   {ARM_INS_LDRSB, true, 1, 0},   {ARM_INS_LDRD, true, 8, 3},
      {ARM_INS_LDREX, true, 4, 3},  {ARM_INS_LDREXH, true, 2, 1},  {ARM_INS_LDREXB, true, 1, 0},
      {ARM_INS_LDRT, true, 4, 0},   {ARM_INS_LDRHT, true, 2, 0},   {ARM_INS_LDRBT, true, 1, 0},
      {ARM_INS_LDRSHT, true, 2, 0}, {ARM_INS_LDRSBT, true, 1, 0},  {ARM_INS_STR, false, 4, 0},
      {ARM_INS_STRH, false, 2, 0},  {ARM_INS_STRB, false, 1, 0},   {ARM_INS_STRD, false, 8, 3},
      {ARM_INS_STREX, false, 4, 3}, {ARM_INS_STREXH, false, 2, 1}, {ARM_INS_STREXB, false, 1, 0},
      {ARM_INS_STRT, false, 4, 0},  {ARM_INS_STRHT, false, 2, 0},  {ARM_INS_STRBT, false, 1, 0},
      {ARM_INS_VLDR, true, 4, 3},   {ARM_INS_VSTR, false, 4, 3},   {ARM_INS_TBB, true, 1, 0},
      {ARM_INS_TBH, true, 2, 0},    {ARM_INS_PLD, true, 0, 0},     {ARM_INS_PLI, true, 0, 0},
  };
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (k.id == id) kind = &k;
  if (!kind || kind->bytes == 0) return;
  out.access = kind->load ? ThumbInstruction::Access::Read : ThumbInstruction::Access::Write;
  out.bytes = kind->bytes;
  out.alignment_mask = kind->alignment_mask;
  if ((id == ARM_INS_VLDR || id == ARM_INS_VSTR) && arm.operands[0].type == ARM_OP_REG &&
      arm.operands[0].reg >= ARM_REG_D0 && arm.operands[0].reg <= ARM_REG_D31)
    out.bytes = 8;
  out.base = engine_reg(mem->mem.base);
  out.index = mem->mem.index == ARM_REG_INVALID ? -1 : engine_reg(mem->mem.index);
  out.shift = static_cast<uint8_t>(mem->shift.type == ARM_SFT_LSL ? mem->shift.value : 0);
  // TBH reads a table of halfwords, so its index is doubled whatever shift the operand reports.
  if (id == ARM_INS_TBH) out.shift = 1;
  out.offset = mem->mem.disp;
  // The sign may come apart from the value; testing for a positive offset keeps one that is
  // already negative from being flipped back.
  if (mem->subtracted && out.offset > 0) out.offset = -out.offset;
  out.writeback = arm.writeback;
  bool base_loaded = false;  // a load into its own base: the writeback's result is not the base's
  for (int i = 0; i < mem_at; ++i)
    base_loaded |= kind->load && arm.operands[i].type == ARM_OP_REG && engine_reg(arm.operands[i].reg) == out.base;
  out.literal_load = id == ARM_INS_LDR && out.base == UC_ARM_REG_PC && out.index < 0 && !arm.writeback;
  // Post-indexed: the offset comes as an operand after the memory one.
  if (arm.writeback && mem_at + 1 < arm.op_count && arm.operands[mem_at + 1].type != ARM_OP_MEM) {
    // LDR r0, [r1], #4 reads at r1 and then adds 4 to it. The offset is therefore cleared from the
    // address and kept as the step; a register step leaves base_step_known false, and base_step
    // then means nothing.
    const cs_arm_op& step = arm.operands[mem_at + 1];
    out.base_step_known = step.type == ARM_OP_IMM && !base_loaded;
    out.base_step = step.subtracted && step.imm > 0 ? -step.imm : step.imm;
    out.post_indexed = true;
    out.offset = 0;
    out.index = -1;
  } else if (arm.writeback) {
    // Pre-indexed: the base ends at the accessed address, so [r1, #-8]! has a step of -8. An index
    // register makes the step unknown at decode time.
    out.base_step_known = out.index < 0 && !base_loaded;
    out.base_step = out.offset;
  }
}

// MOV, MOVW, ADD and SUB of a register and a constant (A6.7: ADD
// (immediate), ADD (SP plus immediate), SUB (immediate), MOV (register),
// MOV (immediate)): what the destination becomes.
void describe_move(const cs_insn& insn, ThumbInstruction& out) {
  const cs_arm& arm = insn.detail->arm;
  const cs_arm_op* op = arm.operands;
  auto plain_reg = [&](int i) { return op[i].type == ARM_OP_REG && op[i].shift.type == ARM_SFT_INVALID; };
  if (arm.op_count < 2 || !plain_reg(0)) return;
  const int rd = engine_reg(op[0].reg);
  if (rd < 0 || rd == UC_ARM_REG_PC) return;
  switch (insn.id) {
    case ARM_INS_MOV:
    case ARM_INS_MOVW:
      if (arm.op_count != 2) return;
      if (plain_reg(1) && engine_reg(op[1].reg) >= 0 && engine_reg(op[1].reg) != UC_ARM_REG_PC) {
        out.move_from = engine_reg(op[1].reg);
      } else if (op[1].type == ARM_OP_IMM) {
        out.move_from = ThumbInstruction::kConstant;
        out.move_add = static_cast<uint32_t>(op[1].imm);
      } else {
        return;
      }
      break;
    case ARM_INS_ADD:
    case ARM_INS_ADDW:
    case ARM_INS_SUB:
    case ARM_INS_SUBW: {
      // Two operands (ADDS Rdn, #imm) or three (ADD Rd, Rn, #imm).
      const int imm_at = arm.op_count == 2 ? 1 : 2;
      if (arm.op_count > 3 || op[imm_at].type != ARM_OP_IMM) return;
      const int rn = arm.op_count == 2 ? rd : (plain_reg(1) ? engine_reg(op[1].reg) : -1);
      if (rn < 0 || rn == UC_ARM_REG_PC) return;
      const bool sub = insn.id == ARM_INS_SUB || insn.id == ARM_INS_SUBW;
      out.move_from = rn;
      // A subtraction becomes an addition modulo 2^32: SUB sp, #16 stores 0xFFFFFFF0, and adding
      // that to sp lowers it by 16.
      out.move_add = sub ? 0u - static_cast<uint32_t>(op[imm_at].imm) : static_cast<uint32_t>(op[imm_at].imm);
      break;
    }
    default: return;
  }
  // Set last, so an instruction rejected above leaves move_to at its default. The condition is not
  // looked at here; users of the result must check conditional too.
  out.move_to = rd;
}

}  // namespace

bool ThumbInstruction::writes_reg(int reg) const {
  return std::find(writes.begin(), writes.end(), reg) != writes.end();
}

ThumbDecoder::ThumbDecoder() {
  csh h = 0;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &h) != CS_ERR_OK)
    throw CpuError("opening the Thumb disassembler");
  // describe_access and describe_move read insn.detail, which Capstone does not fill in without
  // this option.
  cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
  handle_ = h;
}

ThumbDecoder::~ThumbDecoder() {
  csh h = handle_;
  cs_close(&h);
}

std::vector<ThumbInstruction> ThumbDecoder::decode(const uint8_t* bytes, size_t size, uint32_t address) const {
  std::vector<ThumbInstruction> out;
  cs_insn* insns = nullptr;
  // A count of 0 means as many as possible: decoding stops at the end of the bytes or at the first
  // instruction Capstone cannot decode, so the result may cover less than size.
  const size_t n = cs_disasm(handle_, bytes, size, address, 0, &insns);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const cs_insn& in = insns[i];
    ThumbInstruction t;
    t.address = static_cast<uint32_t>(in.address);
    t.size = static_cast<uint8_t>(in.size);
    t.mnemonic = in.mnemonic;
    t.floating_point = in.mnemonic[0] == 'v';
    t.send_event = in.id == ARM_INS_SEV;
    const arm_cc cc = in.detail->arm.cc;
    t.conditional = cc != ARM_CC_AL && cc != ARM_CC_INVALID;
    // Gives the architecture's code, EQ 0 to LE 13, which condition_holds expects.
    if (t.conditional) t.condition = static_cast<uint8_t>(cc - ARM_CC_EQ);
    describe_access(in, t);
    describe_move(in, t);
    cs_regs read, written;
    uint8_t n_read = 0, n_written = 0;
    if (cs_regs_access(handle_, &in, read, &n_read, written, &n_written) == CS_ERR_OK)
      for (uint8_t w = 0; w < n_written; ++w)
        if (const int r = engine_reg(written[w]); r >= 0) t.writes.push_back(r);
    out.push_back(std::move(t));
  }
  cs_free(insns, n);
  return out;
}

uint32_t access_address(const ThumbInstruction& insn, const Cpu& cpu) {
  uint32_t base = 0;
  // For a literal load at 0x08000102, pc reads as 0x08000106 and is cut to 0x08000104.
  if (insn.base == UC_ARM_REG_PC)
    base = (insn.address + 4u) & ~3u;  // A5.1.2: literal addresses use Align(PC, 4)
  else if (insn.base >= 0)
    base = cpu.reg(insn.base);
  return access_address(insn, base, cpu);
}

// Registers must still hold their values from before the instruction, as a writeback or a load can
// change the base or the index.
uint32_t access_address(const ThumbInstruction& insn, uint32_t base, const Cpu& cpu) {
  if (insn.descending) return base - insn.bytes;
  if (insn.post_indexed) return base;
  uint32_t address = base + static_cast<uint32_t>(insn.offset);
  if (insn.index >= 0) address += cpu.reg(insn.index) << insn.shift;
  return address;
}

bool condition_holds(uint8_t condition, uint32_t apsr) {
  const bool n = apsr >> 31 & 1, z = apsr >> 30 & 1, c = apsr >> 29 & 1, v = apsr >> 28 & 1;
  bool r = true;
  // The upper bits pick a flag test and the low bit inverts it: code 11 (LT) shares case 5 with
  // GE, so N = 1 and V = 0 fail n == v and the inversion makes it true. Codes 14 and 15 return
  // before the inversion, so both hold.
  switch (condition >> 1) {
    case 0: r = z; break;
    case 1: r = c; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = c && !z; break;
    case 5: r = n == v; break;
    case 6: r = !z && n == v; break;
    default: return true;
  }
  return (condition & 1) ? !r : r;
}

}  // namespace emu
