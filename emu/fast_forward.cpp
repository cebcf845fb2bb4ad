#include "fast_forward.h"

#include <algorithm>
#include <cstring>

#include "sim/core.h"
#include "sim/faults.h"

namespace emu {
namespace {

constexpr uint64_t kMaxIteration = 4000;   // cycles: longer loops are not polls
constexpr uint64_t kStale = 4000;          // cycles without a head visit: the loop has been left
constexpr unsigned kMaxMisses = 4;         // changing iterations before a found loop is given up
constexpr uint64_t kCooldown = 1'000'000;  // cycles before looking for a loop again after giving up
constexpr size_t kMaxReads = 64;           // reads one iteration may make

// Every register an iteration could change, FP and special ones included.
constexpr int kPollRegIds[] = {
    UC_ARM_REG_R0,      UC_ARM_REG_R1,    UC_ARM_REG_R2,  UC_ARM_REG_R3,   UC_ARM_REG_R4,      UC_ARM_REG_R5,
    UC_ARM_REG_R6,      UC_ARM_REG_R7,    UC_ARM_REG_R8,  UC_ARM_REG_R9,   UC_ARM_REG_R10,     UC_ARM_REG_R11,
    UC_ARM_REG_R12,     UC_ARM_REG_SP,    UC_ARM_REG_LR,  UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI,
    UC_ARM_REG_CONTROL, UC_ARM_REG_FPSCR, UC_ARM_REG_S0,  UC_ARM_REG_S1,   UC_ARM_REG_S2,      UC_ARM_REG_S3,
    UC_ARM_REG_S4,      UC_ARM_REG_S5,    UC_ARM_REG_S6,  UC_ARM_REG_S7,   UC_ARM_REG_S8,      UC_ARM_REG_S9,
    UC_ARM_REG_S10,     UC_ARM_REG_S11,   UC_ARM_REG_S12, UC_ARM_REG_S13,  UC_ARM_REG_S14,     UC_ARM_REG_S15,
    UC_ARM_REG_S16,     UC_ARM_REG_S17,   UC_ARM_REG_S18, UC_ARM_REG_S19,  UC_ARM_REG_S20,     UC_ARM_REG_S21,
    UC_ARM_REG_S22,     UC_ARM_REG_S23,   UC_ARM_REG_S24, UC_ARM_REG_S25,  UC_ARM_REG_S26,     UC_ARM_REG_S27,
    UC_ARM_REG_S28,     UC_ARM_REG_S29,   UC_ARM_REG_S30, UC_ARM_REG_S31,  UC_ARM_REG_MSP,     UC_ARM_REG_PSP};

}  // namespace

FastForward::FastForward(const Cpu& cpu, const MemoryMap& memory, BlockTiming& timing, sim::Board& board,
                         const ExceptionModel& exceptions, const RecentBlocks& recent, const MmioBridge& bridge,
                         const EmuOptions& options)
    : cpu_(cpu),
      memory_(memory),
      timing_(timing),
      board_(board),
      exceptions_(exceptions),
      recent_(recent),
      bridge_(bridge),
      options_(options) {
  static_assert(std::size(kPollRegIds) == kPollRegs);
}

void FastForward::peripheral_read(uint32_t address, uint32_t value) {
  if (poll_.reads.size() < kMaxReads)
    poll_.reads.emplace_back(address, value);
  else
    poll_.head = kNone;
  after_read_ = true;
}

void FastForward::look(uint32_t address) {
  const bool active = options_.fast_forward && !exceptions_.in_handler();
  if (after_read_) {
    // The block after a peripheral read: a polling loop's head.
    after_read_ = false;
    if (active) visit(address);
  }
  if (!active) return;
  if (loop_hit_) {
    // A loop found from the recent blocks (one that reads no peripheral,
    // such as a wait on the millisecond tick): visit its head.
    loop_hit_ = false;
    if (visit(address)) {
      loop_misses_ = 0;
    } else if (++loop_misses_ >= kMaxMisses) {
      // Changes in every iteration: not a wait (a tick costs a wait up to
      // three misses: the event, the iteration it interrupts and the next,
      // which sees its effect). Look again later.
      loop_head_ = kNone;
      loop_misses_ = 0;
      loop_cooldown_until_ = timing_.cycles() + kCooldown;
    }
  } else if (loop_head_ != kNone && timing_.cycles() - poll_.cycle_at_head > kStale) {
    loop_head_ = kNone;
  } else if (loop_head_ == kNone && timing_.cycles() >= loop_cooldown_until_ &&
             recent_.count() >= RecentBlocks::kSize &&
             (poll_.head == kNone || timing_.cycles() - poll_.cycle_at_head > kStale) && recent_blocks_repeat()) {
    loop_head_ = address;
    loop_misses_ = 0;
    reset(address);
  }
}

bool FastForward::recent_blocks_repeat() const {
  for (uint64_t period = 1; period <= 8; ++period) {
    bool periodic = true;
    for (uint64_t i = 0; i + period < RecentBlocks::kSize && periodic; ++i)
      periodic = recent_.back(i) == recent_.back(i + period);
    if (periodic) return true;
  }
  return false;
}

void FastForward::reset(uint32_t address) {
  poll_.head = address;
  poll_.cycle_at_head = timing_.cycles();
  poll_.instructions_at_head = timing_.instructions();
  poll_.exceptions_at_head = exceptions_.taken_total();
  poll_.last_cycles = 0;
  poll_.event_at = 0;
  poll_.reads.clear();
  poll_.last_reads.clear();
  poll_.writes = false;
  poll_.ram_valid = false;
  poll_.stack_valid = false;
  poll_.ram_writes_at_head = bridge_.ram_writes();
  poll_.stack_writes_at_head = bridge_.stack_writes();
}

bool FastForward::visit(uint32_t address) {
  if (address != poll_.head) {
    // A read elsewhere in the same iteration keeps the head; otherwise this
    // block becomes the new candidate.
    if (poll_.head == kNone || timing_.cycles() - poll_.cycle_at_head > kMaxIteration) reset(address);
    return true;
  }
  const bool first_visit = poll_.last_cycles == 0;
  uint32_t regs[kPollRegs] = {};
  void* ptrs[kPollRegs];
  for (int i = 0; i < kPollRegs; ++i) ptrs[i] = &regs[i];
  uc_reg_read_batch(cpu_.uc(), const_cast<int*>(kPollRegIds), ptrs, kPollRegs);

  const uint64_t n_cycles = timing_.cycles() - poll_.cycle_at_head;
  const uint64_t n_instr = timing_.instructions() - poll_.instructions_at_head;
  // The board's next event, as an absolute cycle: unchanged since the last
  // visit means no event ran during the iteration (one may run after the
  // iteration's last read, and the next read would see it).
  const uint64_t to_event = board_.cycles_to_next_event();
  const uint64_t event_at = to_event == sim::kNever ? sim::kNever : timing_.cycles() + to_event;
  const bool same = event_at == poll_.event_at && n_cycles == poll_.last_cycles && n_instr == poll_.last_instructions &&
                    !poll_.writes && exceptions_.taken_total() == poll_.exceptions_at_head &&
                    poll_.reads == poll_.last_reads && std::memcmp(regs, poll_.regs, sizeof regs) == 0;
  bool skip = false;
  const bool ram_written = bridge_.ram_writes() != poll_.ram_writes_at_head;
  const bool stack_written = bridge_.stack_writes() != poll_.stack_writes_at_head;
  if (!same) {
    poll_.ram_valid = false;
  } else if (!ram_written && !stack_written) {
    skip = true;  // nothing stored: RAM is unchanged
  } else if (!ram_written) {
    // Only the stack page was stored to: compare that page alone.
    const uint8_t* page = memory_.stack_page();
    if (poll_.stack_valid && std::memcmp(poll_.stack.data(), page, kStackPageSize) == 0) skip = true;
    poll_.stack.assign(page, page + kStackPageSize);
    poll_.stack_valid = true;
  } else if (poll_.backoff) {
    --poll_.backoff;
  } else if (!poll_.ram_valid) {
    poll_.ram.assign(memory_.ram(), memory_.ram() + kRamSize);
    poll_.ram_valid = true;
  } else if (std::memcmp(poll_.ram.data(), memory_.ram(), kRamSize) == 0) {
    skip = true;  // one whole iteration changed nothing but the time
  } else {
    poll_.ram_valid = false;
    poll_.backoff = 64;
  }

  if (skip && n_cycles > 0) {
    const uint64_t k = iterations_to_skip(n_cycles, n_instr, to_event);
    if (k > 0) {
      timing_.skip(k * n_cycles, k * n_instr);
      timing_.sync_board();
      poll_.ram_valid = false;
      poll_.stack_valid = false;
    }
  }
  poll_.ram_writes_at_head = bridge_.ram_writes();
  poll_.stack_writes_at_head = bridge_.stack_writes();
  poll_.cycle_at_head = timing_.cycles();
  poll_.instructions_at_head = timing_.instructions();
  poll_.exceptions_at_head = exceptions_.taken_total();
  poll_.last_cycles = n_cycles;
  poll_.last_instructions = n_instr;
  poll_.event_at = timing_.cycles() + board_.cycles_to_next_event();
  if (board_.cycles_to_next_event() == sim::kNever) poll_.event_at = sim::kNever;
  std::memcpy(poll_.regs, regs, sizeof regs);
  poll_.last_reads.swap(poll_.reads);
  poll_.reads.clear();
  poll_.writes = false;
  return same || first_visit;
}

uint64_t FastForward::iterations_to_skip(uint64_t n_cycles, uint64_t n_instructions, uint64_t to_event) const {
  // Iteration j of k skipped ones reads at most n_cycles - 1 cycles after
  // it starts; all those reads must come before the next event.
  uint64_t room = to_event;
  const uint64_t now = board_.now_ps();
  if (options_.time_limit_ps)
    room = std::min(room, now >= options_.time_limit_ps ? 0 : board_.cycles_for_ps(options_.time_limit_ps - now));
  // An injected fault that starts later changes what the models answer
  // without an event of its own.
  for (const sim::Fault& f : board_.faults().all())
    if (f.from_ps > now) room = std::min(room, board_.cycles_for_ps(f.from_ps - now));
  uint64_t k = room == sim::kNever ? 0 : room / n_cycles;
  if (k > 0) --k;  // keep one iteration before the event to run for real
  if (options_.max_instructions) {
    const uint64_t instructions = timing_.instructions();
    const uint64_t left = options_.max_instructions > instructions ? options_.max_instructions - instructions : 0;
    k = std::min(k, n_instructions ? left / n_instructions : 0);
  }
  return k;
}

}  // namespace emu
