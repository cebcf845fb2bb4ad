// What the core registers hold part way through a block, in terms of the
// block's start: a register's value at the start plus a constant, a
// constant (an immediate, a literal from flash), or unknown (loaded from
// RAM, computed). The alignment checks use it to work out at the block's
// start the address of an access whose base an earlier instruction of the
// block moves (ADD, SUB, MOV, a writeback), instead of looking as the
// instruction is about to run.
#pragma once

#include <array>
#include <cstdint>

#include "memory_map.h"
#include "thumb_decoder.h"

namespace emu {

struct RegisterOrigin {
  enum class Kind : uint8_t { Unknown, Register, Constant };
  Kind kind = Kind::Unknown;
  int reg = -1;      // Register: the engine id of the register whose value at the block's start counts
  uint32_t add = 0;  // added to it (Constant: the value)

  bool known() const { return kind != Kind::Unknown; }
  // The register's own value at the block's start.
  bool unchanged(int id) const { return kind == Kind::Register && reg == id && add == 0; }
  // The value, from the registers at the block's start.
  uint32_t value(const Cpu& cpu) const { return kind == Kind::Constant ? add : cpu.reg(reg) + add; }
};

class RegisterOrigins {
 public:
  // At the block's start: every register holds its own value. `flash`:
  // the flash image (kFlashSize bytes at kFlashBase), for literals.
  explicit RegisterOrigins(const uint8_t* flash);

  // What the core register `id` (an engine id) holds before the next
  // instruction.
  RegisterOrigin of(int id) const;
  // `in` ran (unconditionally or not: a conditional write is unknown).
  void step(const ThumbInstruction& in);

 private:
  static int slot(int id);
  void set(int id, const RegisterOrigin& o);

  const uint8_t* flash_;
  std::array<RegisterOrigin, 16> regs_;
};

}  // namespace emu
