// Polling loops worked out without running them. Once the fast-forward has
// seen an iteration of a polling loop change nothing on the engine
// (fast_forward.h), the iteration's blocks are decoded (LoopBody, with calls)
// and kept beside the loop's head, together with whether the decoding
// predicted that iteration exactly: every core register, the flags, the
// cycles and the instructions.
//
// When the head comes round again (the wait called again, or the same wait
// after a board event), the kept iteration is executed on the state at the
// head, with the device register it polls read as its last read gave it (a
// register whose reads repeat, read with no event since). When it keeps to
// the path, stores nothing and ends in a state from which one more
// iteration gives that same state again, every later iteration does the
// same until the board's next event: they can be skipped at once, without
// a first iteration on the engine to compare with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "block_timing.h"
#include "loop_body.h"
#include "memory_map.h"
#include "symbol_watches.h"

namespace emu {

// r0-r12, SP, LR and the flags N, Z, C, V (bits 31:28).
struct CoreState {
  std::array<uint32_t, kLoopRegs> regs{};
  uint32_t flags = 0;
  bool operator==(const CoreState&) const = default;
};

// One iteration, worked out: the state it ends in and what it costs.
struct ProvenIteration {
  CoreState end;
  uint64_t cycles = 0;
  uint64_t instructions = 0;
};

class PollProof {
  static constexpr size_t kLoops = 16;

 public:
  using Path = std::vector<std::pair<uint32_t, uint32_t>>;  // (address, size), the head first

  PollProof(const MemoryMap& memory, BlockTiming& timing, const SymbolWatches& watches);

  // The engine ran one iteration of the loop headed at path[0] from
  // `before` to `after` in `cycles` and `instructions`, storing nothing;
  // `device` is the register it polled (nullptr: none). Keeps the path, and
  // whether its decoding predicts exactly that.
  void learn(const Path& path, const CoreState& before, const CoreState& after, uint64_t cycles, uint64_t instructions,
             const DeviceRead* device);

  // The loop headed at `head` that was predicted exactly (-1: none).
  int find(uint32_t head) const {
    for (size_t i = 0; i < kLoops; ++i)
      if (loops_[i].head == head) return static_cast<int>(i);
    return -1;
  }
  // It loads a device register.
  bool polls_device(int loop) const { return loops_[static_cast<size_t>(loop)].polls_device; }

  // The iteration of `loop` from `now`, when it keeps to the path, stores
  // nothing and ends in a state that the next iteration leaves as it is
  // (so do all after it, until an event). std::nullopt: run it on the
  // engine.
  std::optional<ProvenIteration> prove(int loop, const CoreState& now, const DeviceRead* device) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Loop {
    uint32_t head = kNone;  // path[0] once predicted exactly, else kNone
    Path path;
    std::unique_ptr<LoopBody> body;
    bool exact = false;   // the decoding predicted the engine's iteration
    bool missed = false;  // ... or did not: the loop is left to the engine
    bool polls_device = false;
    // One iteration's cost, worked out with the wait states of
    // BlockTiming::flash_changes() == costed_at.
    mutable uint64_t cycles = 0, instructions = 0, costed_at = 0;
  };
  // The cycles and instructions of one iteration along the path.
  std::pair<uint64_t, uint64_t> cost(const Path& path) const;
  // The same, kept with the loop while the wait states stay.
  std::pair<uint64_t, uint64_t> cost(const Loop& loop) const;

  const MemoryMap& memory_;
  BlockTiming& timing_;
  const SymbolWatches& watches_;
  std::array<Loop, kLoops> loops_;
  size_t next_ = 0;  // the one replaced next
};

}  // namespace emu
