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
  // cycles_per_instruction 0: the Cortex-M4's own timings.
  BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction);

  // A block starts: the held one has run to its end and is charged, and
  // this one is held back.
  void start_block(uint32_t address, uint32_t size, bool in_handler);
  // The held block does not run (the run stops before it).
  void drop_held() { held_ = false; }
  // Instructions of the held block.
  uint32_t held_instructions() const { return held_ ? held_cost_.instructions : 0; }
  // The run has ended: the held block ran, unless it was dropped. Where it
  // went is not known: its last branch counts as taken unless conditional.
  void charge_held();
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
  const BlockCost& cost(uint32_t address, uint32_t size);
  uint64_t cycles_of(const BlockCost& c, uint32_t address, uint32_t size, uint32_t next, bool next_known);
  void charge_block(uint32_t next, bool next_known);
  bool flash_offset(uint32_t address, uint32_t& off) const;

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

  bool held_ = false;
  bool held_in_handler_ = false;
  uint32_t held_address_ = 0;
  uint32_t held_size_ = 0;
  BlockCost held_cost_;

  // Per halfword of flash: 1 + the index in costs_ of the block starting
  // there (0: not worked out yet).
  std::vector<uint32_t> block_index_;
  std::vector<BlockCost> costs_;
  BlockCost ram_cost_;  // the last block outside flash (worked out each time)
};

}  // namespace emu
