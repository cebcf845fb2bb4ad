#include "fast_forward.h"

#include <algorithm>
#include <cstring>

#include "sim/core.h"

namespace emu {
namespace {

constexpr uint64_t kMaxIteration = 4000;   // cycles: longer loops are not polls
constexpr uint64_t kStale = 4000;          // cycles without a head visit: the loop has been left
constexpr unsigned kMaxMisses = 4;         // changing iterations before a found loop is given up
constexpr uint64_t kCooldown = 1'000'000;  // cycles before looking for a loop again after giving up
constexpr size_t kMaxReads = 64;           // reads one iteration may make

// Every register an iteration could change, FP and special ones included:
// the core registers and xPSR, the special registers and FPSCR as words,
// then the FP registers as the 16 doubleword registers D0-D15 (S0-S31 two
// by two: half the reads).
constexpr int kCoreRegs = 16;    // R0-R12, SP, LR, xPSR
constexpr int kSpecialRegs = 5;  // PRIMASK ... PSP
constexpr int kWordRegs = 22;    // ... and FPSCR
constexpr int kSp = 13;
constexpr int kXpsr = 15;
constexpr int kPollRegIds[] = {
    UC_ARM_REG_R0,      UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,    UC_ARM_REG_R4,      UC_ARM_REG_R5,
    UC_ARM_REG_R6,      UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,    UC_ARM_REG_R10,     UC_ARM_REG_R11,
    UC_ARM_REG_R12,     UC_ARM_REG_SP,  UC_ARM_REG_LR,  UC_ARM_REG_XPSR,  UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI,
    UC_ARM_REG_CONTROL, UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_FPSCR, UC_ARM_REG_D0,      UC_ARM_REG_D1,
    UC_ARM_REG_D2,      UC_ARM_REG_D3,  UC_ARM_REG_D4,  UC_ARM_REG_D5,    UC_ARM_REG_D6,      UC_ARM_REG_D7,
    UC_ARM_REG_D8,      UC_ARM_REG_D9,  UC_ARM_REG_D10, UC_ARM_REG_D11,   UC_ARM_REG_D12,     UC_ARM_REG_D13,
    UC_ARM_REG_D14,     UC_ARM_REG_D15};
constexpr int kRegIds = static_cast<int>(std::size(kPollRegIds));

}  // namespace

FastForward::FastForward(Cpu& cpu, const MemoryMap& memory, BlockTiming& timing, sim::Board& board,
                         const ExceptionModel& exceptions, const RecentBlocks& recent, const SymbolWatches& watches,
                         const EmuOptions& options)
    : cpu_(cpu),
      memory_(memory),
      timing_(timing),
      board_(board),
      exceptions_(exceptions),
      recent_(recent),
      options_(options),
      liveness_(memory.flash()),
      proofs_(memory, timing, watches) {
  static_assert(kWordRegs + 2 * (kRegIds - kWordRegs) == kPollRegs);
  static_assert(kCoreRegs + kSpecialRegs + 1 == kWordRegs);
  skipped_heads_.fill(kNone);
}

void FastForward::peripheral_read(uint32_t address, uint32_t value) {
  if (poll_.reads.size() < kMaxReads)
    poll_.reads.emplace_back(address, value);
  else
    poll_.head = kNone;
  after_read_ = true;
  previous_read_ = last_read_;
  last_read_ = {true, {address, value}, event_at_board()};
}

uint64_t FastForward::event_at_board() const {
  const uint64_t to_event = board_.cycles_to_next_event();
  return to_event == sim::kNever ? sim::kNever : board_.cycles() + to_event;
}

std::optional<DeviceRead> FastForward::repeating_read() const {
  if (!last_read_.valid) return std::nullopt;
  const uint64_t event = event_at_board();
  if (last_read_.event_at != event) return std::nullopt;
  const DeviceRead& r = last_read_.read;
  if (!board_.read_repeats(r.address)) {
    const DeviceRead& p = previous_read_.read;
    const bool again = previous_read_.valid && p.address == r.address && p.value == r.value &&
                       previous_read_.event_at == event && board_.reread_repeats(r.address);
    if (!again) return std::nullopt;
  }
  return r;
}

CoreState FastForward::core_state(const uint32_t (&regs)[kPollRegs]) {
  CoreState s;
  std::copy(regs, regs + kLoopRegs, s.regs.begin());
  s.flags = regs[kXpsr] & kFlagsNzcv;
  return s;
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

bool FastForward::comes_round(uint32_t address) {
  const uint64_t now = recent_.count();
  for (size_t i = 0; i < n_others_; ++i) {
    if (others_[i].address != address) continue;
    const uint64_t period = now - others_[i].blocks;
    others_[i].blocks = now;
    if (period == 0 || 2 * period > RecentBlocks::kSize) return false;
    for (uint64_t j = 0; j < period; ++j)
      if (recent_.back(j) != recent_.back(j + period)) return false;
    return true;
  }
  others_[n_others_ < others_.size() ? n_others_++ : now % others_.size()] = {address, now};
  return false;
}

bool FastForward::skipped_before(uint32_t address) const {
  return std::find(skipped_heads_.begin(), skipped_heads_.end(), address) != skipped_heads_.end();
}

void FastForward::remember_head(uint32_t address) {
  if (skipped_before(address)) return;
  skipped_heads_[next_skipped_head_++ % skipped_heads_.size()] = address;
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

void FastForward::start_at(uint32_t address) {
  n_others_ = 0;
  poll_.head = address;
  poll_.cycle_at_head = timing_.cycles();
  poll_.instructions_at_head = timing_.instructions();
  poll_.exceptions_at_head = exceptions_.taken_total();
  poll_.last_cycles = 0;
  poll_.reads.clear();
  poll_.last_reads.clear();
  poll_.writes = false;
  poll_.ram_valid = false;
  poll_.stack_valid = false;
  poll_.regs_valid = false;
  poll_.blocks_at_head = recent_.count();
  poll_.event_at = event_at();
}

void FastForward::reset(uint32_t address) {
  start_at(address);
  // The state at the head, for the first iteration to be compared with.
  read_registers(poll_.regs, true, true);
  poll_.regs_valid = true;
}

bool FastForward::proven_skip(uint32_t address) {
  const int loop = proofs_.find(address);
  if (loop < 0) return false;
  const std::optional<DeviceRead> device = repeating_read();
  if (!device && proofs_.polls_device(loop)) return false;
  // A debugger may step or halt inside the loop; an exception or a stop
  // that is due comes before any iteration.
  if (options_.gdb_port >= 0 || board_.any_exception_pending() || board_.stop_requested() || board_.reset_requested())
    return false;
  alignas(8) uint32_t regs[kPollRegs];
  read_registers(regs, false, false);
  const CoreState now = core_state(regs);
  const std::optional<ProvenIteration> it = proofs_.prove(loop, now, device ? &*device : nullptr);
  if (!it || it->cycles == 0) return false;
  const uint64_t k = iterations_to_skip(it->cycles, it->instructions, board_.cycles_to_next_event());
  if (k == 0) return false;
  // The registers and flags of every iteration's end (the first one's).
  for (int i = 0; i < kLoopRegs; ++i)
    if (it->end.regs[i] != now.regs[i]) cpu_.set_reg(kPollRegIds[i], it->end.regs[i]);
  if (it->end.flags != now.flags)
    cpu_.set_reg(UC_ARM_REG_APSR_NZCV, (cpu_.reg(UC_ARM_REG_APSR_NZCV) & ~kFlagsNzcv) | it->end.flags);
  timing_.skip(k * it->cycles, k * it->instructions);
  timing_.sync_board();
  remember_head(address);
  proven_skips_ += k;
  start_at(address);
  return true;
}

void FastForward::learn(const uint32_t (&before)[kPollRegs], const uint32_t (&after)[kPollRegs], uint64_t cycles,
                        uint64_t instructions) {
  // The iteration polled one register, with one value, or none.
  const DeviceRead* device = nullptr;
  DeviceRead polled;
  for (const auto& [address, value] : poll_.reads) {
    if (device && (address != polled.address || value != polled.value)) return;
    polled = {address, value};
    device = &polled;
  }
  proofs_.learn(path_, core_state(before), core_state(after), cycles, instructions, device);
}

FastForward::Effects FastForward::iteration_effects() {
  path_.clear();
  Effects fx;
  // The iteration's blocks: from the head's last visit (its block then the
  // newest) up to the block before this one.
  const uint64_t n = recent_.count() - poll_.blocks_at_head;
  if (n == 0 || n >= RecentBlocks::kSize) return fx;
  fx = Effects{true, false, false, false, false, 0};
  for (uint64_t i = n; i >= 1; --i) {
    const uint32_t address = recent_.back(i);
    const BlockCost* c = timing_.cost_at(address);
    if (!c || c->size == 0) {
      path_.clear();
      return Effects{};
    }
    path_.emplace_back(address, c->size);
    fx.stores |= c->stores;
    fx.stores_off_stack |= c->stores_off_stack;
    fx.floating_point |= c->floating_point;
    fx.special |= c->special;
    fx.push_bytes += c->push_bytes;
  }
  return fx;
}

bool FastForward::ram_may_have_changed(const Effects& fx) const {
  if (!fx.known) return true;
  if (!fx.stores) return false;
  if (fx.stores_off_stack || fx.special) return true;  // MSR may move SP (MSP, PSP)
  // Stores through SP alone: at SP - 255 (the lowest offset a store with
  // an immediate can reach below SP) after the pushes, and above; they land
  // in the stack page (or fault above SRAM's end) while that stays above
  // the page's base.
  constexpr uint32_t kBelowSp = 256;
  const uint32_t sp = poll_.regs[kSp];
  return sp < kStackPageBase || sp - kStackPageBase < fx.push_bytes + kBelowSp;
}

bool FastForward::same_state(const uint32_t (&regs)[kPollRegs]) {
  if (std::memcmp(regs, poll_.regs, sizeof regs) == 0) return true;
  if (path_.empty()) return false;
  const DeadRegisters dead = liveness_.dead(path_);
  // Words 0-14: R0-R12, SP, LR; then xPSR, whose flags N, Z, C, V are
  // bits 31-28; the special registers and FPSCR; from kWordRegs on S0-S31.
  for (int i = 0; i < kPollRegs; ++i) {
    uint32_t care = 0xFFFFFFFFu;
    if (i < kXpsr && (dead.core >> i & 1u)) care = 0;
    if (i == kXpsr) care = ~(static_cast<uint32_t>(dead.flags) << 28);
    if (i >= kWordRegs && (dead.single >> (i - kWordRegs) & 1u)) care = 0;
    if ((regs[i] ^ poll_.regs[i]) & care) return false;
  }
  return true;
}

bool FastForward::visit(uint32_t address) {
  if (proven_skip(address)) return true;
  if (address != poll_.head) {
    // A read elsewhere in the same iteration keeps the head; so does code
    // between two loops that reads the same register twice. A block after
    // a read that comes round again in the same blocks as the time before,
    // with no visit of the head in between, heads a new loop.
    if (poll_.head == kNone || timing_.cycles() - poll_.cycle_at_head > kMaxIteration || skipped_before(address) ||
        comes_round(address))
      reset(address);
    return true;
  }
  n_others_ = 0;
  const bool first_visit = poll_.last_cycles == 0;
  const Effects fx = iteration_effects();
  // An exception's entry and return change the stack pointers and may
  // stack the FP state: everything is read again after one.
  const bool all = !fx.known || !poll_.regs_valid || exceptions_.taken_total() != poll_.exceptions_at_head;
  alignas(8) uint32_t regs[kPollRegs] = {};  // D0-D15 are read as doublewords
  read_registers(regs, all || fx.special, all || fx.floating_point);

  const uint64_t n_cycles = timing_.cycles() - poll_.cycle_at_head;
  const uint64_t n_instr = timing_.instructions() - poll_.instructions_at_head;
  // The board's next event, as an absolute cycle: unchanged since the last
  // visit means no event ran during the iteration (one may run after the
  // iteration's last read, and the next read would see it).
  const uint64_t to_event = board_.cycles_to_next_event();
  const uint64_t event_at_now = to_event == sim::kNever ? sim::kNever : timing_.cycles() + to_event;
  // The iteration that ended here saw no event, wrote no peripheral, took
  // no exception and left every register as it found it.
  const bool quiet = event_at_now == poll_.event_at && !poll_.writes &&
                     exceptions_.taken_total() == poll_.exceptions_at_head && poll_.regs_valid && same_state(regs);
  // ... and it did what the one before did.
  const bool same =
      quiet && n_cycles == poll_.last_cycles && n_instr == poll_.last_instructions && poll_.reads == poll_.last_reads;
  bool skip = false;
  const bool ram_written = ram_may_have_changed(fx);
  const bool stack_written = fx.stores;  // through SP alone unless ram_written
  // One such iteration is enough when it stored nothing and each of its
  // reads repeats: core, RAM and models are back where it started, so the
  // next one does the same, and so on until an event.
  const bool repeats = quiet && !ram_written && !stack_written && n_cycles <= kMaxIteration && reads_repeat();
  if (repeats) {
    skip = true;
  } else if (!same) {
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
      if (fx.known && !fx.stores && !path_.empty()) learn(poll_.regs, regs, n_cycles, n_instr);
      remember_head(address);
      timing_.skip(k * n_cycles, k * n_instr);
      timing_.sync_board();
      poll_.ram_valid = false;
      poll_.stack_valid = false;
    }
  }
  poll_.cycle_at_head = timing_.cycles();
  poll_.instructions_at_head = timing_.instructions();
  poll_.exceptions_at_head = exceptions_.taken_total();
  poll_.last_cycles = n_cycles;
  poll_.last_instructions = n_instr;
  poll_.event_at = event_at();
  std::memcpy(poll_.regs, regs, sizeof regs);
  poll_.regs_valid = true;
  poll_.blocks_at_head = recent_.count();
  poll_.last_reads.swap(poll_.reads);
  poll_.reads.clear();
  poll_.writes = false;
  // A loop found from the recent blocks is given up after a few misses:
  // an iteration that changed RAM is one, even when the registers the
  // next one reads came out the same (a counter kept on the stack).
  return skip || first_visit;
}

bool FastForward::reads_repeat() const {
  for (const auto& [address, value] : poll_.reads)
    if (!board_.read_repeats(address)) return false;
  return true;
}

void FastForward::read_registers(uint32_t (&regs)[kPollRegs], bool special, bool floating_point) const {
  int ids[kRegIds];
  void* ptrs[kRegIds];
  int n = 0;
  auto take = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      ids[n] = kPollRegIds[i];
      ptrs[n++] = i < kWordRegs ? &regs[i] : &regs[kWordRegs + 2 * (i - kWordRegs)];
    }
  };
  take(0, kCoreRegs);
  if (special)
    take(kCoreRegs, kCoreRegs + kSpecialRegs);
  else
    std::memcpy(&regs[kCoreRegs], &poll_.regs[kCoreRegs], kSpecialRegs * sizeof regs[0]);
  if (floating_point)
    take(kWordRegs - 1, kRegIds);
  else
    std::memcpy(&regs[kWordRegs - 1], &poll_.regs[kWordRegs - 1], (kPollRegs - kWordRegs + 1) * sizeof regs[0]);
  uc_reg_read_batch(cpu_.uc(), ids, ptrs, n);
}

uint64_t FastForward::event_at() const {
  const uint64_t to_event = board_.cycles_to_next_event();
  return to_event == sim::kNever ? sim::kNever : timing_.cycles() + to_event;
}

uint64_t FastForward::iterations_to_skip(uint64_t n_cycles, uint64_t n_instructions, uint64_t to_event) const {
  // Iteration j of k skipped ones reads at most n_cycles - 1 cycles after
  // it starts; all those reads must come before the next event. The k
  // iterations end at or before it: a block starting at the event's cycle
  // sees it, as the run loop's look would.
  uint64_t room = to_event;
  const uint64_t now = board_.now_ps();
  if (options_.time_limit_ps)
    room = std::min(room, now >= options_.time_limit_ps ? 0 : board_.cycles_for_ps(options_.time_limit_ps - now));
  uint64_t k = room == sim::kNever ? 0 : room / n_cycles;
  if (options_.max_instructions) {
    const uint64_t instructions = timing_.instructions();
    const uint64_t left = options_.max_instructions > instructions ? options_.max_instructions - instructions : 0;
    k = std::min(k, n_instructions ? left / n_instructions : 0);
  }
  return k;
}

}  // namespace emu
