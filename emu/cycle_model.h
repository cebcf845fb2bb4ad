// The Cortex-M4's cycle counts for a straight run of Thumb instructions
// (a translated block), from the processor's instruction timing tables
// (Cortex-M4 Technical Reference Manual, "Instruction set summary",
// r0p1: Table 3-1, and the FPU's Table 7-1), with Capstone classifying the
// instructions. What depends on the run rather than on the code is left to
// the caller: the pipeline refill of a branch that is taken (P, known only
// when the next block starts) and the flash wait states (FLASH ACR at the
// moment). See cycle_model.cpp for the rules and what is approximated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

// The cost of one block, worked out once per translation.
struct BlockCost {
  uint32_t size = 0;          // bytes of code the cost was computed for
  uint32_t instructions = 0;  // Thumb instructions in the block
  // Core cycles with zero wait states, the block's final branch (if any)
  // counted as not taken: its refill is taken_refill().
  uint32_t cycles = 0;
  uint16_t line_crossings = 0;    // 16-byte flash lines entered sequentially after the first
  uint16_t literal_loads = 0;     // PC-relative loads (the literal pool, in flash with the code)
  bool ends_in_branch = false;    // the last instruction may change the PC
  bool conditional_exit = false;  // that branch may also fall through (B<cond>, CBZ, CBNZ)
  bool indirect_exit = false;     // its target comes from a register or memory (BX, POP {pc}, LDR pc, TBB)
  // What the block may change besides the core registers, for the
  // fast-forward's comparison of two loop iterations. Halfwords Capstone
  // cannot decode count as all of it. Stores through SP alone (with an
  // SP that only pushes, pops and immediate adjustments moved) land
  // between SP - 255 and SP + 4095.
  bool stores = false;            // an instruction that writes memory
  bool stores_off_stack = false;  // ... through a base register other than SP, or SP moved otherwise
  uint32_t push_bytes = 0;        // SP moved down by pushes and SUB SP, #imm (at most)
  bool floating_point = false;    // a VFP instruction: S0-S31, FPSCR
  bool special = false;           // MSR or CPS: PRIMASK, BASEPRI, CONTROL, MSP, PSP
};

// FLASH ACR as the timing sees it.
struct FlashTiming {
  uint32_t latency = 0;   // wait states per flash access (LATENCY)
  bool prefetch = false;  // PRFTEN
  bool icache = false;    // ICEN
  bool dcache = false;    // DCEN
  static FlashTiming from_acr(uint32_t acr);
  bool operator==(const FlashTiming&) const = default;
};

class CycleModel {
 public:
  CycleModel();
  ~CycleModel();
  CycleModel(const CycleModel&) = delete;
  CycleModel& operator=(const CycleModel&) = delete;

  // The block of `size` bytes of code at `address`.
  BlockCost block_cost(const uint8_t* code, size_t size, uint32_t address) const;

  // Pipeline refill when the block leaves by a taken branch to `target`,
  // whose first halfword is `target_first`; `target_in_flash` adds the
  // wait states of fetching a line the prefetch did not foresee.
  // (Inline: worked out at every block start.)
  static uint32_t taken_refill(const BlockCost& block, uint32_t target, uint16_t target_first, bool target_in_flash,
                               const FlashTiming& flash) {
    return taken_refill(block.indirect_exit, target, (target_first >> 11) >= 0x1D, target_in_flash, flash);
  }
  // The same for a block that leaves indirectly or not, to a target whose
  // first instruction is 32-bit or not.
  static uint32_t taken_refill(bool indirect_exit, uint32_t target, bool target_wide, bool target_in_flash,
                               const FlashTiming& flash) {
    uint32_t p = 1;
    if (indirect_exit) ++p;
    if (target_wide && (target & 2u)) ++p;
    if (target_in_flash && !flash.icache) p += flash.latency;
    return p;
  }
  // Wait states of the block's own fetches and literal loads from flash.
  static uint32_t flash_wait_cycles(const BlockCost& block, const FlashTiming& flash) {
    if (flash.latency == 0) return 0;
    uint32_t w = 0;
    if (!flash.icache && !flash.prefetch) w += block.line_crossings * flash.latency;
    if (!flash.dcache) w += block.literal_loads * flash.latency;
    return w;
  }

  // Cycles of the exception entry and return of the Cortex-M4 with zero
  // wait states (TRM "Exception model": 12 cycles latency; return 10).
  static constexpr uint32_t kExceptionEntryCycles = 12;
  static constexpr uint32_t kExceptionReturnCycles = 10;

 private:
  size_t handle_ = 0;  // csh
};

}  // namespace emu
