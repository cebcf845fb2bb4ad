/*
 * Keeps one symbolic value per core register, beginning as the register itself plus zero, and
 * moves it on as step is called for the instructions in program order. Offsets accumulate: after
 * adding 8 to R1 and a writeback of -4, of gives R1's starting value plus 4. A result that cannot
 * be put this way becomes unknown, and so do later copies of it.
 */
#include "register_origins.h"

#include <cstring>

namespace emu {

RegisterOrigins::RegisterOrigins(const uint8_t* flash) : flash_(flash) {
  for (int n = 0; n < 13; ++n) regs_[static_cast<size_t>(n)] = {RegisterOrigin::Kind::Register, UC_ARM_REG_R0 + n, 0};
  regs_[13] = {RegisterOrigin::Kind::Register, UC_ARM_REG_SP, 0};
  regs_[14] = {RegisterOrigin::Kind::Register, UC_ARM_REG_LR, 0};
  regs_[15] = {};  // the PC: literal addresses are worked out from the instruction's own
}

// The PC gets -1 like any other id, so of reports it unknown and set ignores it.
int RegisterOrigins::slot(int id) {
  if (id >= UC_ARM_REG_R0 && id <= UC_ARM_REG_R12) return id - UC_ARM_REG_R0;
  if (id == UC_ARM_REG_SP) return 13;
  if (id == UC_ARM_REG_LR) return 14;
  return -1;
}

RegisterOrigin RegisterOrigins::of(int id) const {
  const int s = slot(id);
  return s < 0 ? RegisterOrigin{} : regs_[static_cast<size_t>(s)];
}

void RegisterOrigins::set(int id, const RegisterOrigin& o) {
  if (const int s = slot(id); s >= 0) regs_[static_cast<size_t>(s)] = o;
}

void RegisterOrigins::step(const ThumbInstruction& in) {
  // Worked out from the registers before the instruction, set after.
  RegisterOrigin moved, stepped, literal;
  if (!in.conditional) {
    if (in.move_to >= 0) {
      if (in.move_from == ThumbInstruction::kConstant) {
        moved = {RegisterOrigin::Kind::Constant, -1, in.move_add};
      } else if (RegisterOrigin from = of(in.move_from); from.known()) {
        from.add += in.move_add;
        moved = from;
      }
    }
    if (in.writeback && in.base_step_known) {
      if (RegisterOrigin base = of(in.base); base.known()) {
        // Wraps modulo 2^32, so a step of -4 adds 0xFFFFFFFC.
        base.add += static_cast<uint32_t>(in.base_step);
        stepped = base;
      }
    }
    if (in.literal_load) {
      // A6.7.43 LDR (literal): the word at Align(PC, 4) + offset, constant
      // when it lies in flash.
      const uint32_t at = ((in.address + 4u) & ~3u) + static_cast<uint32_t>(in.offset);
      // An address below flash wraps to a large offset and fails the first test; the second keeps
      // all four bytes inside.
      if (const uint32_t off = at - kFlashBase; off < kFlashSize && kFlashSize - off >= 4) {
        uint32_t v = 0;
        std::memcpy(&v, flash_ + off, 4);
        literal = {RegisterOrigin::Kind::Constant, -1, v};
      }
    }
  }
  // After LDR R0, [R1], #4, R0 becomes unknown and R1 its old origin plus 4.
  for (int w : in.writes) {
    if (w == in.move_to)
      set(w, moved);
    else if (in.writeback && w == in.base)
      set(w, stepped);
    else if (in.literal_load)
      set(w, literal);
    else
      set(w, {});
  }
}

}  // namespace emu
