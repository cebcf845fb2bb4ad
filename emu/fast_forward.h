// The fast-forward of polling loops. A loop's head is the block after a
// peripheral read, or a block that closes a short repeating run of blocks
// in the recent-block ring (a wait that reads only RAM, such as HAL_Delay
// on the millisecond tick). An iteration that leaves every register
// unchanged, writes no peripheral, takes no exception, calls no watched
// function and sees no board event changes nothing but the time when it
// stored nothing and each of its reads repeats (sim::Board::read_repeats),
// or when it did exactly what the iteration before it did with RAM left
// unchanged (what an iteration may have stored or changed beyond the core
// registers is read from its code: cycle_model.h's BlockCost): whole
// iterations of cycles and instructions are then added at once, as many as
// end at or before the board's next event or the time limit. The outcome
// (console, cycles, instructions) is that of running every one. A loop seen
// to do so once is worked out at its head from then on (poll_proof.h),
// without a first iteration to compare with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "block_timing.h"
#include "cortex_m4.h"
#include "emulator_options.h"
#include "exception_model.h"
#include "memory_map.h"
#include "poll_proof.h"
#include "register_liveness.h"
#include "sim/board.h"
#include "stop_report.h"
#include "symbol_watches.h"

namespace emu {

class FastForward {
 public:
  FastForward(Cpu& cpu, const MemoryMap& memory, BlockTiming& timing, sim::Board& board,
              const ExceptionModel& exceptions, const RecentBlocks& recent, const SymbolWatches& watches,
              const EmuOptions& options);

  // A peripheral read or write of the current iteration.
  void peripheral_read(uint32_t address, uint32_t value);
  void peripheral_write() {
    poll_.writes = true;
    last_read_.valid = previous_read_.valid = false;
  }
  // Iterations skipped at a head without a first one on the engine.
  uint64_t proven_skips() const { return proven_skips_; }
  // A watched call inside a loop keeps it from being skipped.
  void forget_head() { poll_.head = kNone; }
  // The block at `address` starts: true when it is the head of a loop
  // found from the recent blocks (the run loop looks at once then).
  bool at_loop_head(uint32_t address) {
    if (address != loop_head_) return false;
    loop_hit_ = true;
    return true;
  }
  // The run loop's look at the board, at the start of the block at
  // `address`: visits a loop head, finds loops in the recent blocks, and
  // skips iterations.
  void look(uint32_t address);

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr int kPollRegs = 54;  // words of register state

  // Returns false when the iteration that ended here changed the state.
  bool visit(uint32_t address);
  // Skips the iterations of a loop worked out at its head (PollProof).
  bool proven_skip(uint32_t address);
  // The last peripheral access, when it was a read that the same read
  // made again would repeat: of a register whose reads repeat, or a read
  // made again itself of one whose reads repeat when made again at once
  // (the access before it a read of the same register, with the same
  // value); with no event since (none otherwise).
  std::optional<DeviceRead> repeating_read() const;
  // The core registers and flags of a register state.
  static CoreState core_state(const uint32_t (&regs)[kPollRegs]);
  // Tells the proofs of an iteration the engine ran and found quiet.
  void learn(const uint32_t (&before)[kPollRegs], const uint32_t (&after)[kPollRegs], uint64_t cycles,
             uint64_t instructions);
  // Starts the bookkeeping of a loop at its head (the registers are left).
  void start_at(uint32_t address);
  void reset(uint32_t address);
  // The block after a read at `address`, not the head, comes round for
  // the second time in the same blocks: the head of a loop.
  bool comes_round(uint32_t address);
  // A loop headed at `address` was skipped before: a wait that has been
  // seen to repeat, looked at from its first iteration on when it comes
  // again (polls of several registers take turns).
  bool skipped_before(uint32_t address) const;
  void remember_head(uint32_t address);
  // The last blocks repeat with a period of up to 8 ending at the newest.
  bool recent_blocks_repeat() const;
  // Every read of the iteration under way repeats (sim::Board::read_repeats).
  bool reads_repeat() const;
  // What the iteration since the head's last visit may have changed
  // besides the core registers, from its blocks' decoded code; `known`
  // false when its blocks are not all at hand (more than the recent-block
  // ring holds, or code outside flash): then anything.
  struct Effects {
    bool known = false;
    bool stores = true;            // RAM may have been written
    bool stores_off_stack = true;  // ... through a base other than SP
    bool floating_point = true;    // S0-S31, FPSCR
    bool special = true;           // PRIMASK, BASEPRI, CONTROL, MSP, PSP
    uint32_t push_bytes = 0;       // most the pushes can have moved SP down
  };
  // Fills path_ with the iteration's blocks and returns their effects.
  Effects iteration_effects();
  // RAM outside the stack page may have changed in the iteration.
  bool ram_may_have_changed(const Effects& fx) const;
  // The register state: the core registers always; the special and the FP
  // ones only when asked, else copied from the head's last visit.
  void read_registers(uint32_t (&regs)[kPollRegs], bool special, bool floating_point) const;
  // The state at this visit is the one at the head's last visit, leaving
  // out what the iteration in between (path_) overwrote before reading it.
  bool same_state(const uint32_t (&regs)[kPollRegs]);
  // The board's next event as an absolute cycle (sim::kNever: none).
  uint64_t event_at() const;
  // The same in the board's cycles (a peripheral access's time).
  uint64_t event_at_board() const;
  // Whole iterations of `n_cycles` that fit before the next event, the
  // time limit and the instruction limit.
  uint64_t iterations_to_skip(uint64_t n_cycles, uint64_t n_instructions, uint64_t to_event) const;

  Cpu& cpu_;
  const MemoryMap& memory_;
  BlockTiming& timing_;
  sim::Board& board_;
  const ExceptionModel& exceptions_;
  const RecentBlocks& recent_;
  const EmuOptions& options_;

  // The candidate loop and what its last iteration saw.
  struct Poll {
    uint32_t head = kNone;
    uint64_t cycle_at_head = 0;
    uint64_t instructions_at_head = 0;
    uint64_t exceptions_at_head = 0;
    uint64_t last_cycles = 0;  // length of the previous iteration
    uint64_t last_instructions = 0;
    uint64_t event_at = 0;  // absolute cycle of the board's next event at the last visit
    alignas(8) uint32_t regs[kPollRegs] = {};
    bool regs_valid = false;      // `regs` hold the state at this head's last visit
    uint64_t blocks_at_head = 0;  // blocks started at that visit
    std::vector<std::pair<uint32_t, uint32_t>> reads, last_reads;
    bool writes = false;     // a peripheral write since the head
    bool ram_valid = false;  // `ram` holds RAM at the last head visit
    unsigned backoff = 0;    // visits to let pass after a RAM mismatch
    std::vector<uint8_t> ram;
    bool stack_valid = false;  // `stack` holds the stack page at the last head visit
    std::vector<uint8_t> stack;
  } poll_;
  bool after_read_ = false;
  RegisterLiveness liveness_;
  std::vector<std::pair<uint32_t, uint32_t>> path_;  // the iteration's blocks, reused
  PollProof proofs_;
  uint64_t proven_skips_ = 0;
  struct LastRead {
    bool valid = false;
    DeviceRead read;
    uint64_t event_at = 0;  // the board's next event when it was made
  } last_read_, previous_read_;

  // Blocks after a read seen since the head's last visit, with the count
  // of blocks started at their latest visit.
  struct Other {
    uint32_t address;
    uint64_t blocks;
  };
  std::array<Other, 4> others_ = {};
  std::array<uint32_t, 8> skipped_heads_;
  size_t next_skipped_head_ = 0;
  size_t n_others_ = 0;

  // A loop found from the recent blocks.
  uint32_t loop_head_ = kNone;
  bool loop_hit_ = false;
  unsigned loop_misses_ = 0;
  uint64_t loop_cooldown_until_ = 0;
};

}  // namespace emu
