// Thumb instructions decoded with Capstone, for the checks the engine does
// not make itself: which instructions use the floating-point unit, send an
// event, and which memory they access (base and offset registers, the
// bytes, the alignment the architecture insists on), and the effective
// address of an access from the registers before the instruction runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cortex_m4.h"

namespace emu {

struct ThumbInstruction {
  enum class Access : uint8_t { None, Read, Write };

  uint32_t address = 0;
  uint8_t size = 0;             // bytes of the encoding, 2 or 4
  std::string mnemonic;         // as Capstone spells it ("ldrd")
  bool floating_point = false;  // a VFP instruction (needs CP10/CP11)
  bool send_event = false;      // SEV
  bool conditional = false;     // in an IT block, or a conditional branch
  uint8_t condition = 0;        // the condition (0 EQ .. 14 AL), when conditional

  Access access = Access::None;
  int base = -1;   // engine register id of the base (UC_ARM_REG_*), -1: none
  int index = -1;  // engine register id of the offset register, -1: none
  uint8_t shift = 0;
  int32_t offset = 0;         // immediate offset (signed), before or after indexing
  bool post_indexed = false;  // the access is at the base, the offset applies afterwards
  bool descending = false;    // LDMDB, STMDB, PUSH, VPUSH, VSTMDB: the bytes lie below the base
  uint32_t bytes = 0;         // bytes accessed in all
  // A3.2.1 Alignment behavior: bits of the address that must be zero
  // whatever CCR.UNALIGN_TRP says (LDRD, STRD, LDM, STM, PUSH, POP, VLDR,
  // VSTR, VLDM, VSTM, VPUSH, VPOP, LDREX, STREX: 3; LDREXH, STREXH: 1).
  uint32_t alignment_mask = 0;
  // Core registers the instruction writes (engine ids).
  std::vector<int> writes;

  // How the instruction changes the registers it writes, as far as the
  // alignment checks follow them through a block (register_origins.h):
  // a move or an addition of a constant writes `move_to` with the value of
  // `move_from` (kConstant: none) plus `move_add`; a literal load
  // (`literal_load`) writes the word it loads; a writeback changes the
  // base by `base_step` when `base_step_known`.
  static constexpr int kConstant = -2;
  int move_to = -1;
  int move_from = -1;
  uint32_t move_add = 0;
  bool literal_load = false;
  bool writeback = false;
  bool base_step_known = false;
  int32_t base_step = 0;

  bool writes_reg(int reg) const;
};

class ThumbDecoder {
 public:
  ThumbDecoder();  // throws CpuError
  ~ThumbDecoder();
  ThumbDecoder(const ThumbDecoder&) = delete;
  ThumbDecoder& operator=(const ThumbDecoder&) = delete;

  // Decodes the instructions of `bytes` (code at `address`) in order, up
  // to the first that does not decode.
  std::vector<ThumbInstruction> decode(const uint8_t* bytes, size_t size, uint32_t address) const;

 private:
  size_t handle_ = 0;
};

// The lowest address an instruction's access touches, from the registers
// as they are before it runs.
uint32_t access_address(const ThumbInstruction& insn, const Cpu& cpu);
// The same with the base register's value given.
uint32_t access_address(const ThumbInstruction& insn, uint32_t base, const Cpu& cpu);

// A2.3.3 Conditional execution: whether `condition` holds for the flags
// in `apsr` (N bit 31, Z 30, C 29, V 28).
bool condition_holds(uint8_t condition, uint32_t apsr);

}  // namespace emu
