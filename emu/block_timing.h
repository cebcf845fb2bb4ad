// Time as the core spends it. By default every translated block costs the
// Cortex-M4's cycles for its instructions (cycle_model.h), worked out once
// per block start and size, plus the pipeline refill when the block leaves
// by a taken branch and the flash wait states FLASH ACR gives at the
// moment; with `cycles_per_instruction` set, every instruction costs that
// many cycles instead. A block is charged when the next one starts: until
// then it is held back, because a hook may still end the run before the
// block runs, and the next block's address tells whether the block's last
// branch was taken. So a peripheral access sees the board time at the
// start of its block.
#pragma once

#include <cstdint>
#include <vector>

#include "cortex_m4.h"
#include "cycle_model.h"
#include "memory_map.h"
#include "sim/board.h"

namespace emu {

class BlockTiming {
 public:
  // A translated block's cost, and what the block before it needs to know
  // of it: whether its first instruction is a 32-bit one (a taken branch
  // to it costs one more cycle when it straddles a word). `notes` is the
  // run loop's own, worked out once per translated block like the cost
  // and kept beside it, so that a block start looks up a single table
  // (0: not yet; a block outside flash starts with 0 every time).
  struct Entry {
    BlockCost cost;
    uint32_t base_cycles = 0;  // the cycles without a taken branch's refill, with FLASH ACR as last read
    uint8_t flags = 0;         // k* below
    uint8_t notes = 0;
  };
  static constexpr uint8_t kInFlash = 1, kFirstWide = 2, kEndsInBranch = 4, kConditionalExit = 8, kIndirectExit = 16;

  // cycles_per_instruction 0: the Cortex-M4's own timings.
  BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction);

  // A block starts: the held one has run to its end and is charged, and
  // this one is held back. Returns the block's notes. A block in flash
  // comes from the small table of recent blocks when it is there (one
  // cache line for all a start needs), else from the entries.
  uint8_t start_block(uint32_t address, uint32_t size, bool in_handler) {
    const Recent& r = recent_[recent_slot(address)];
    if (r.address != address || r.size != size) [[unlikely]]
      return start_block_slowly(address, size, in_handler);
    hold(address, Charge{r.instructions, r.base_cycles, r.size, r.flags, in_handler});
    return r.notes;
  }
  // The notes of the block that just started (it had none yet).
  void set_notes(uint32_t address, uint32_t size, uint8_t notes);
  // The held block does not run (the run stops before it).
  void drop_held() { holding_ = false; }
  // Instructions of the held block.
  uint32_t held_instructions() const { return holding_ ? held_.instructions : 0; }
  // The run has ended: the held block ran, unless it was dropped. Where it
  // went is not known: its last branch counts as taken unless conditional.
  void charge_held();
  // The run has ended at a fault of the held block's instruction at `pc`:
  // the instructions before it ran, it and those after it did not.
  void charge_held_before(uint32_t pc);
  // Whole iterations of a loop, run in time alone (the fast-forward).
  void skip(uint64_t cycles, uint64_t instructions);
  // Cycles the core spends outside instructions: an exception's entry or
  // return (counted with the handlers' cycles).
  void charge_exception(uint64_t cycles);

  // The cycles of the block of `size` bytes at `address` when the block
  // that follows it starts at `next` (a loop's body: next == address).
  uint64_t block_cycles(uint32_t address, uint32_t size, uint32_t next);
  // Its instruction count.
  uint32_t block_instructions(uint32_t address, uint32_t size);
  // The cost of the block in flash last translated at `address` (nullptr:
  // none).
  const BlockCost* cost_at(uint32_t address) const {
    uint32_t off = 0;
    if (!flash_offset(address, off)) return nullptr;
    const uint32_t slot = block_index_[off / 2];
    return slot ? &entries_[slot - 1].cost : nullptr;
  }

  // FLASH ACR may have changed (a write to the flash interface, a reset,
  // the debugger): reads it again. The wait states of every block come from
  // the value read here, not from the register at each block.
  void flash_changed();
  // How often the wait states have changed: a cost worked out from
  // block_cycles holds while this stays the same.
  uint64_t flash_changes() const { return flash_changes_; }

  // Brings the board's time up to the core's.
  void sync_board();
  // The board's time now, in picoseconds (after a sync).
  uint64_t board_now_ps();

  uint64_t instructions() const { return instructions_; }
  uint64_t cycles() const { return cycles_; }
  uint64_t skipped_cycles() const { return skipped_cycles_; }
  // Instructions and cycles of thread mode alone (the profile and the
  // calibration leave handlers out).
  uint64_t thread_instructions() const { return instructions_ - handler_instructions_; }
  uint64_t thread_cycles() const { return cycles_ - handler_cycles_; }

 private:
  // What the charge of a block needs of it.
  struct Charge {
    uint32_t instructions = 0;
    uint32_t base_cycles = 0;
    uint32_t size = 0;
    uint8_t flags = 0;
    bool in_handler = false;
  };
  static Charge charge_of(const Entry& e, bool in_handler) {
    return {e.cost.instructions, e.base_cycles, e.cost.size, e.flags, in_handler};
  }

  // A copy of what a start needs of a block in flash, in 16 bytes, in a
  // table of recent blocks indexed by address. It always equals the
  // entry of the same address and size: it is filled from the entry,
  // notes are set in both, a retranslation to another size empties the
  // address's slot and a change of FLASH ACR the whole table.
  struct Recent {
    uint32_t address = kNoBlock;
    uint32_t base_cycles = 0;
    uint16_t size = 0;
    uint16_t instructions = 0;
    uint8_t flags = 0;
    uint8_t notes = 0;
  };
  static constexpr uint32_t kNoBlock = 1;  // odd: no block starts there
  // Slots for 32 KB of code: consecutive halfwords get consecutive slots,
  // so the code of a small image shares none.
  static constexpr uint32_t kRecentSlots = 16384;
  static uint32_t recent_slot(uint32_t address) { return (address >> 1) & (kRecentSlots - 1); }
  uint8_t start_block_slowly(uint32_t address, uint32_t size, bool in_handler);
  void forget_recent(uint32_t address) {
    Recent& r = recent_[recent_slot(address)];
    if (r.address == address) r = Recent{};
  }

  Entry& entry(uint32_t address, uint32_t size) {
    const uint32_t off = address - kFlashBase;
    if (off < kFlashSize) {
      const uint32_t slot = block_index_[off / 2];
      if (slot && entries_[slot - 1].cost.size == size) return entries_[slot - 1];
    }
    return new_entry(address, size);
  }
  Entry& new_entry(uint32_t address, uint32_t size);
  // The cost of the code at [address, address + size): flash's, or what
  // the engine holds there.
  BlockCost cost_of_code(uint32_t address, uint32_t size);
  static uint8_t flags_of(const BlockCost& c, bool in_flash, bool first_wide);
  uint32_t base_cycles(const BlockCost& c, bool in_flash) const;
  // The held block's cycles, when the next block starts at `next` (with
  // the flags of its entry) if `next_known`.
  uint64_t cycles_of(const Charge& c, uint32_t address, uint32_t next, bool next_known, uint8_t next_flags) const {
    const uint64_t cycles = c.base_cycles;
    if (cycles_per_instruction_ || !(c.flags & kEndsInBranch)) return cycles;
    const bool taken = next_known ? next != address + c.size : !(c.flags & kConditionalExit);
    if (!taken) return cycles;
    // The target's first halfword is only looked at in flash.
    const bool target_in_flash = next_known && (next_flags & kInFlash);
    const bool wide = target_in_flash && (next_flags & kFirstWide);
    return cycles + CycleModel::taken_refill(c.flags & kIndirectExit, next, wide, target_in_flash, flash_);
  }
  // The block `c` at `address` starts: the held one is charged, this one held.
  void hold(uint32_t address, const Charge& c) {
    charge_block(address, true, c.flags);
    held_ = c;
    held_address_ = address;
    holding_ = true;
  }
  void charge_block(uint32_t next, bool next_known, uint8_t next_flags) {
    if (!holding_) return;
    holding_ = false;
    add(held_.instructions, cycles_of(held_, held_address_, next, next_known, next_flags), held_.in_handler);
  }
  void add(uint32_t instructions, uint64_t cycles, bool in_handler) {
    instructions_ += instructions;
    cycles_ += cycles;
    if (in_handler) {
      handler_instructions_ += instructions;
      handler_cycles_ += cycles;
    }
  }
  bool flash_offset(uint32_t address, uint32_t& off) const;
  bool first_wide_at(uint32_t off) const;

  const Cpu& cpu_;
  const MemoryMap& memory_;
  sim::Board& board_;
  const uint32_t cycles_per_instruction_;
  CycleModel model_;

  uint64_t instructions_ = 0;
  uint64_t cycles_ = 0;
  uint64_t handler_instructions_ = 0;
  uint64_t handler_cycles_ = 0;
  uint64_t skipped_cycles_ = 0;

  bool holding_ = false;
  uint32_t held_address_ = 0;
  Charge held_;

  FlashTiming flash_;  // FLASH ACR as last read (flash_changed)
  uint64_t flash_changes_ = 0;

  // Per halfword of flash: 1 + the index in entries_ of the block starting
  // there (0: not worked out yet).
  std::vector<uint32_t> block_index_;
  std::vector<Entry> entries_;
  std::vector<Recent> recent_;
  Entry ram_entry_;                // the last block outside flash (worked out each time: RAM may change)
  std::vector<uint8_t> ram_code_;  // its bytes
};

}  // namespace emu
