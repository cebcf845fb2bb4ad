// Time as the core spends it: every executed instruction costs
// `cycles_per_instruction` core cycles. Instructions are counted per
// translated block, from the block's Thumb halfwords (decoded once per
// block start and size), rather than with a hook on every instruction. A
// block is charged when the next one starts: until then it is held back,
// because a hook may still end the run before the block runs. So a
// peripheral access sees the board time at the start of its block.
#pragma once

#include <cstdint>
#include <vector>

#include "cortex_m4.h"
#include "memory_map.h"
#include "sim/board.h"

namespace emu {

class BlockTiming {
 public:
  BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction);

  // A block starts: the held one has run to its end and is charged, and
  // this one is held back.
  void start_block(uint32_t address, uint32_t size, bool in_handler);
  // The held block does not run (the run stops before it).
  void drop_held() { held_count_ = 0; }
  // Instructions of the held block.
  uint32_t held_instructions() const { return held_count_; }
  // The run has ended: the held block ran, unless it was dropped.
  void charge_held();
  // Whole iterations of a loop, run in time alone (the fast-forward).
  void skip(uint64_t cycles, uint64_t instructions);

  // Brings the board's time up to the core's.
  void sync_board();
  // The board's time now, in picoseconds (after a sync).
  uint64_t board_now_ps();

  uint64_t instructions() const { return instructions_; }
  uint64_t cycles() const { return cycles_; }
  uint64_t skipped_cycles() const { return skipped_cycles_; }
  // Instructions of thread mode alone (the profile leaves handlers out).
  uint64_t thread_instructions() const { return instructions_ - handler_instructions_; }

 private:
  uint32_t count_instructions(uint32_t address, uint32_t size);

  const Cpu& cpu_;
  const MemoryMap& memory_;
  sim::Board& board_;
  const uint32_t cycles_per_instruction_;

  uint64_t instructions_ = 0;
  uint64_t cycles_ = 0;
  uint64_t handler_instructions_ = 0;
  uint64_t skipped_cycles_ = 0;
  uint32_t held_count_ = 0;
  bool held_in_handler_ = false;

  // Per halfword of flash: the instruction count of the block starting
  // there (0: not counted yet) and the block size it was counted for.
  std::vector<uint16_t> block_count_;
  std::vector<uint16_t> block_size_;
};

}  // namespace emu
