// Exact acceleration of loops that compute: a loop that touches no
// peripheral and no code, and whose every iteration changes registers and
// RAM in the same affine way (a counter stepping by a constant, values
// stored at fixed addresses that are affine in it, a branch on a compare
// of it against a bound), such as a counted busy wait with its volatile
// locals on the stack.
//
// A loop is found as a short run of blocks (period up to 8) repeating in
// the newest blocks. Its blocks are decoded (LoopBody); two iterations run
// on the engine must match what the decoded body predicts, at the same
// cost in cycles and instructions. The body is then executed once on
// values affine in the iteration number, from the last two heads' values:
// when every register and RAM word it touches comes out as the same
// affine function one iteration on, each iteration does the same, and the
// branches' compares bound how many stay on the path. As many iterations
// as fit before the next board event, an injected fault's start, the time
// and instruction limits are then applied at once: registers, flags, RAM
// words and time exactly as if each had run. Anything else runs as before.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "block_timing.h"
#include "cortex_m4.h"
#include "emulator_options.h"
#include "exception_model.h"
#include "loop_body.h"
#include "memory_map.h"
#include "sim/board.h"
#include "symbol_watches.h"

namespace emu {

class LoopAcceleration {
 public:
  LoopAcceleration(Cpu& cpu, MemoryMap& memory, BlockTiming& timing, sim::Board& board,
                   const ExceptionModel& exceptions, const SymbolWatches& watches, const EmuOptions& options);

  // The block at `address` of `size` bytes starts (after the watches have
  // had their look). True when iterations were applied: state and time
  // have moved on, and the board should be looked at.
  bool block_started(uint32_t address, uint32_t size) {
    ring_[ring_count_++ % kRing] = {address, size};
    // Most blocks: no candidate, none to resume, no look due yet.
    if (timing_.cycles() < quiet_until_) return false;
    return candidate_block(address, size);
  }
  // A peripheral access: the iteration under way is no candidate's.
  void peripheral_access() { drop(); }

  uint64_t iterations() const { return iterations_; }
  uint64_t cycles() const { return cycles_; }

 private:
  static constexpr size_t kRing = 16;
  static constexpr size_t kMaxPeriod = 8;

  // The rest of block_started, the block already in the ring.
  bool candidate_block(uint32_t address, uint32_t size);
  bool follow_block(uint32_t address, uint32_t size);
  void detect(uint32_t address);
  void visit();
  // Tries the affine proof from the last two heads and applies iterations.
  bool accelerate(const IterationState& now, const IterationState& before);
  // Predicts the next head from the state at this one.
  void observe_from(const IterationState& head);
  // Whole iterations of `cycles` and `instructions` that fit before the
  // next board event, an injected fault's start and the limits.
  uint64_t iterations_before_events(uint64_t cycles, uint64_t instructions) const;
  IterationState read_state(const std::vector<MemorySlot>& slots) const;
  void write_state(const IterationState& state, const IterationState& now);
  void resume(uint32_t address);
  // Leaves the candidate; it is watched again when its head comes round.
  void drop();
  // Leaves the candidate for good.
  void reject(uint64_t for_cycles);

  Cpu& cpu_;
  MemoryMap& memory_;
  BlockTiming& timing_;
  sim::Board& board_;
  const ExceptionModel& exceptions_;
  const SymbolWatches& watches_;
  const EmuOptions& options_;

  // The newest blocks, (address, size).
  std::array<std::pair<uint32_t, uint32_t>, kRing> ring_{};
  uint64_t ring_count_ = 0;
  uint64_t detect_at_ = 0;  // cycle of the next look for a loop
  // Until this cycle block_started has nothing to do but fill the ring:
  // detect_at_ while there is no candidate and none to resume, else 0.
  // Worked out again at the end of each candidate_block; nothing else
  // starts a candidate or one to resume, nor brings the next look nearer
  // without a candidate (peripheral_access drops only a candidate).
  uint64_t quiet_until_ = 0;

  using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;
  // The decoding of a run of blocks from flash, kept (it depends on the
  // code alone): the loops found so far, and those found unsuitable, a
  // bounded number of each. nullptr: unsuitable.
  LoopBody* decoded(const Blocks& blocks);
  struct Decoded {
    Blocks blocks;
    std::unique_ptr<LoopBody> body;
  };
  std::vector<Decoded> bodies_;
  size_t next_body_ = 0;  // the one replaced next when all are in use
  std::vector<Blocks> unsuitable_;

  // The candidate loop.
  LoopBody* body_ = nullptr;
  Blocks blocks_;          // empty: none
  size_t expected_ = 0;    // index in blocks_ of the next block
  unsigned verified_ = 0;  // head visits whose state matched the prediction
  bool has_prediction_ = false;
  IterationState before_;     // state at the last head
  IterationState predicted_;  // what the next head must hold
  uint64_t cycles_at_head_ = 0, instructions_at_head_ = 0, exceptions_at_head_ = 0;
  uint64_t cost_cycles_ = 0, cost_instructions_ = 0;  // of the last iteration

  // The candidate last left, to watch again from its head.
  Blocks resume_;
  bool applied_ = false;  // iterations of the candidate were applied since it was found

  // Heads found unsuitable, with the cycle to look at them again.
  std::unordered_map<uint32_t, uint64_t> retry_at_;
  uint64_t iterations_ = 0;
  uint64_t cycles_ = 0;
};

}  // namespace emu
