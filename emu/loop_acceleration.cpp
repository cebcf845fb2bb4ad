#include "loop_acceleration.h"

#include <algorithm>
#include <cstring>

#include "sim/core.h"

namespace emu {
namespace {

constexpr uint64_t kDetectInterval = 512;         // cycles between two looks for a loop
constexpr uint64_t kRedetect = 64;                // after a candidate was left (an interrupt, the loop's end)
constexpr uint64_t kRetryUnsuitable = 1'000'000;  // cycles before a head found unsuitable is tried again
constexpr uint64_t kMaxIterationCycles = 4000;    // longer iterations are not worth it
constexpr size_t kMaxRetryEntries = 4096;
constexpr uint64_t kMaxApplied = 1u << 30;  // iterations applied at once at most
constexpr size_t kMaxBodies = 16;           // decoded loops kept
constexpr size_t kMaxUnsuitable = 256;      // runs of blocks kept as unsuitable

constexpr int kRegIds[kLoopRegs] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,
                                    UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8, UC_ARM_REG_R9,
                                    UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};

bool same_values(const IterationState& a, const IterationState& b) {
  for (int i = 0; i < kLoopRegs; ++i)
    if (a.regs[i].base != b.regs[i].base) return false;
  if ((a.flags & kFlagsNzcv) != (b.flags & kFlagsNzcv) || a.memory.size() != b.memory.size()) return false;
  for (size_t i = 0; i < a.memory.size(); ++i)
    if (a.memory[i].address != b.memory[i].address || a.memory[i].value.base != b.memory[i].value.base) return false;
  return true;
}

}  // namespace

LoopAcceleration::LoopAcceleration(Cpu& cpu, MemoryMap& memory, BlockTiming& timing, sim::Board& board,
                                   const ExceptionModel& exceptions, const SymbolWatches& watches,
                                   const EmuOptions& options)
    : cpu_(cpu),
      memory_(memory),
      timing_(timing),
      board_(board),
      exceptions_(exceptions),
      watches_(watches),
      options_(options) {}

bool LoopAcceleration::candidate_block(uint32_t address, uint32_t size) {
  const bool applied = follow_block(address, size);
  quiet_until_ = blocks_.empty() && resume_.empty() ? detect_at_ : 0;
  return applied;
}

bool LoopAcceleration::follow_block(uint32_t address, uint32_t size) {
  if (!blocks_.empty()) {
    if (blocks_[expected_].first != address || blocks_[expected_].second != size || exceptions_.in_handler()) {
      drop();
      return false;
    }
    expected_ = (expected_ + 1) % blocks_.size();
    if (expected_ != 1 % blocks_.size()) return false;
    const uint64_t applied = iterations_;
    visit();
    return iterations_ != applied;
  }
  if (!resume_.empty() && resume_[0].first == address && resume_[0].second == size) {
    resume(address);
    return false;
  }
  if (timing_.cycles() >= detect_at_) detect(address);
  return false;
}

void LoopAcceleration::resume(uint32_t address) {
  // The loop left for an interrupt or at its end is watched again from its
  // head, without waiting for the newest blocks to repeat.
  if (exceptions_.in_handler()) return;
  if (auto r = retry_at_.find(address); r != retry_at_.end() && timing_.cycles() < r->second) return;
  blocks_.swap(resume_);
  resume_.clear();
  applied_ = false;
  body_ = decoded(blocks_);
  bool ok = body_ != nullptr;
  for (const auto& [a, s] : blocks_)
    if (ok && watches_.watches_code(a, s)) ok = false;  // a breakpoint set since
  if (!ok) {
    reject(kRetryUnsuitable);
    return;
  }
  verified_ = 0;
  has_prediction_ = false;
  expected_ = 1 % blocks_.size();
  visit();
}

void LoopAcceleration::drop() {
  has_prediction_ = false;
  if (blocks_.empty()) return;
  // Only a loop that was applied is worth watching again: one whose path
  // changes from iteration to iteration would be decoded and run at every
  // head instead.
  if (applied_)
    resume_.swap(blocks_);
  else
    resume_.clear();
  blocks_.clear();
  detect_at_ = timing_.cycles() + kRedetect;
}

void LoopAcceleration::reject(uint64_t for_cycles) {
  if (retry_at_.size() >= kMaxRetryEntries) retry_at_.clear();
  if (!blocks_.empty()) retry_at_[blocks_[0].first] = timing_.cycles() + for_cycles;
  drop();
  resume_.clear();
}

void LoopAcceleration::detect(uint32_t address) {
  detect_at_ = timing_.cycles() + kDetectInterval;
  if (ring_count_ < kRing || exceptions_.in_handler()) return;
  // The shortest period the newest blocks repeat with: a period the
  // newest block does not repeat at is no candidate.
  const size_t newest = static_cast<size_t>(ring_count_ - 1);
  auto back = [&](size_t n) { return ring_[(newest - n) % kRing]; };
  const std::pair<uint32_t, uint32_t> head = back(0);
  size_t period = 0;
  for (size_t p = 1; p <= kMaxPeriod && !period; ++p) {
    if (back(p) != head) continue;
    bool periodic = true;
    for (size_t i = 1; i + p < kRing && periodic; ++i) periodic = back(i) == back(i + p);
    if (periodic) period = p;
  }
  if (!period) return;
  if (auto r = retry_at_.find(address); r != retry_at_.end() && timing_.cycles() < r->second) return;
  // The iteration from the newest block on: it started `period` blocks ago.
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  for (size_t i = period; i >= 1; --i) blocks.push_back(back(i));
  blocks_ = blocks;
  // A loop found again (after an interrupt, at its next call) keeps its
  // decoding.
  body_ = decoded(blocks_);
  bool ok = body_ != nullptr;
  for (const auto& [a, s] : blocks_)
    if (ok && watches_.watches_code(a, s)) ok = false;  // a breakpoint or watched call inside
  if (!ok) {
    reject(kRetryUnsuitable);
    return;
  }
  // The newest block is the head: its visit starts the observation.
  applied_ = false;
  verified_ = 0;
  has_prediction_ = false;
  expected_ = 1 % blocks_.size();
  visit();
}

LoopBody* LoopAcceleration::decoded(const Blocks& blocks) {
  for (Decoded& d : bodies_)
    if (d.blocks == blocks) return d.body.get();
  for (const Blocks& b : unsuitable_)
    if (b == blocks) return nullptr;
  auto body = std::make_unique<LoopBody>();
  std::string why;
  if (!body->decode(blocks, memory_, why)) {
    if (unsuitable_.size() >= kMaxUnsuitable) unsuitable_.clear();
    unsuitable_.push_back(blocks);
    return nullptr;
  }
  if (bodies_.size() < kMaxBodies) {
    bodies_.push_back({blocks, std::move(body)});
    return bodies_.back().body.get();
  }
  Decoded& d = bodies_[next_body_];
  next_body_ = (next_body_ + 1) % kMaxBodies;
  d = {blocks, std::move(body)};
  return d.body.get();
}

IterationState LoopAcceleration::read_state(const std::vector<MemorySlot>& slots) const {
  IterationState s;
  uint32_t values[kLoopRegs] = {};
  void* ptrs[kLoopRegs];
  for (int i = 0; i < kLoopRegs; ++i) ptrs[i] = &values[i];
  uc_reg_read_batch(cpu_.uc(), const_cast<int*>(kRegIds), ptrs, kLoopRegs);
  for (int i = 0; i < kLoopRegs; ++i) s.regs[i] = {values[i], 0, true};
  s.flags = cpu_.reg(UC_ARM_REG_APSR_NZCV) & kFlagsNzcv;
  for (const MemorySlot& m : slots) {
    uint32_t v = 0;
    memory_.read(m.address, &v, 4);
    s.memory.push_back({m.address, {v, 0, true}});
  }
  return s;
}

void LoopAcceleration::visit() {
  const IterationState now = read_state(predicted_.memory);
  if (has_prediction_) {
    // The engine must have done what the body predicts, without an
    // exception in between.
    const uint64_t cycles = timing_.cycles() - cycles_at_head_;
    const uint64_t instructions = timing_.instructions() - instructions_at_head_;
    if (exceptions_.taken_total() != exceptions_at_head_ || !same_values(now, predicted_) || cycles == 0 ||
        cycles > kMaxIterationCycles) {
      reject(kRetryUnsuitable);
      return;
    }
    if (verified_ >= 1 && cycles == cost_cycles_ && instructions == cost_instructions_) {
      if (accelerate(now, before_) || blocks_.empty()) return;
    }
    ++verified_;
    cost_cycles_ = cycles;
    cost_instructions_ = instructions;
  }
  observe_from(now);
}

void LoopAcceleration::observe_from(const IterationState& head) {
  const IterationResult next = body_->run(head, memory_);
  if (!next.ok || !next.flags_known) {
    // This iteration leaves the path (the loop ends), or the body does
    // what the subset does not follow.
    if (next.left_path)
      drop();
    else
      reject(kRetryUnsuitable);
    return;
  }
  before_ = head;
  before_.memory.clear();
  for (const MemorySlot& m : next.out.memory) {
    uint32_t v = 0;
    memory_.read(m.address, &v, 4);
    before_.memory.push_back({m.address, {v, 0, true}});
  }
  predicted_ = next.out;
  has_prediction_ = true;
  cycles_at_head_ = timing_.cycles();
  instructions_at_head_ = timing_.instructions();
  exceptions_at_head_ = exceptions_.taken_total();
}

bool LoopAcceleration::accelerate(const IterationState& now, const IterationState& before) {
  // Values at iteration k from this head on: now + (now - before) * k.
  IterationState affine = now;
  for (int i = 0; i < kLoopRegs; ++i) affine.regs[i].step = now.regs[i].base - before.regs[i].base;
  for (size_t i = 0; i < affine.memory.size(); ++i)
    affine.memory[i].value.step = now.memory[i].value.base - before.memory[i].value.base;
  if (affine.regs[kLoopSp].step != 0) {
    reject(kRetryUnsuitable);
    return false;
  }
  const IterationResult proof = body_->run(affine, memory_);
  bool affine_holds = proof.ok && proof.out.memory.size() == affine.memory.size();
  for (int i = 0; affine_holds && i < kLoopRegs; ++i) {
    const Affine& in = affine.regs[i];
    affine_holds = proof.out.regs[i] == Affine{in.base + in.step, in.step, true};
  }
  for (size_t i = 0; affine_holds && i < affine.memory.size(); ++i) {
    const Affine& in = affine.memory[i].value;
    affine_holds = proof.out.memory[i].address == affine.memory[i].address &&
                   proof.out.memory[i].value == Affine{in.base + in.step, in.step, true};
  }
  if (!affine_holds) {
    reject(kRetryUnsuitable);
    return false;
  }
  // An exception that can be taken now, or a stop the board asks for,
  // comes before any iteration.
  timing_.sync_board();
  if (board_.stop_requested()) return false;
  if (auto p = board_.pending_exception(); p && exceptions_.can_preempt(p->priority)) return false;
  const uint64_t room = iterations_before_events(cost_cycles_, cost_instructions_);
  const uint64_t n = LoopBody::iterations_on_path(proof.conditions, room);
  if (n < 2) return false;

  // The head of iteration n - 1, then that iteration run for real: its
  // flags are the ones the loop leaves at the head of iteration n.
  IterationState last = affine;
  for (Affine& r : last.regs) r = {r.at(n - 1), 0, true};
  for (MemorySlot& m : last.memory) m.value = {m.value.at(n - 1), 0, true};
  last.flags = now.flags;
  const IterationResult final_iteration = body_->run(last, memory_);
  bool consistent =
      final_iteration.ok && final_iteration.flags_known && final_iteration.out.memory.size() == affine.memory.size();
  for (int i = 0; consistent && i < kLoopRegs; ++i)
    consistent = final_iteration.out.regs[i].base == affine.regs[i].at(n);
  for (size_t i = 0; consistent && i < affine.memory.size(); ++i)
    consistent = final_iteration.out.memory[i].value.base == affine.memory[i].value.at(n);
  if (!consistent) {
    reject(kRetryUnsuitable);
    return false;
  }
  write_state(final_iteration.out, now);
  timing_.skip(n * cost_cycles_, n * cost_instructions_);
  cycles_ += n * cost_cycles_;
  timing_.sync_board();
  iterations_ += n;
  applied_ = true;

  // Go on observing from the new head.
  observe_from(read_state({}));
  return true;
}

void LoopAcceleration::write_state(const IterationState& state, const IterationState& now) {
  for (int i = 0; i < kLoopRegs; ++i)
    if (state.regs[i].base != now.regs[i].base) cpu_.set_reg(kRegIds[i], state.regs[i].base);
  if ((state.flags & kFlagsNzcv) != (now.flags & kFlagsNzcv)) {
    const uint32_t apsr = (cpu_.reg(UC_ARM_REG_APSR_NZCV) & ~kFlagsNzcv) | (state.flags & kFlagsNzcv);
    cpu_.set_reg(UC_ARM_REG_APSR_NZCV, apsr);
  }
  for (const MemorySlot& m : state.memory) {
    const uint32_t v = m.value.base;
    std::memcpy(memory_.ram_at(m.address), &v, 4);
    // Written behind the engine's back: code it translated from there (none
    // in the loop itself, which runs from flash) must not outlive the store.
    uc_ctl_remove_cache(cpu_.uc(), m.address, m.address + 4);
  }
}

uint64_t LoopAcceleration::iterations_before_events(uint64_t cycles, uint64_t instructions) const {
  uint64_t room = board_.cycles_to_next_event();
  const uint64_t now = board_.now_ps();
  if (options_.time_limit_ps)
    room = std::min(room, now >= options_.time_limit_ps ? 0 : board_.cycles_for_ps(options_.time_limit_ps - now));
  // Nothing scheduled: the loop's own end bounds it.
  // The k iterations end at or before the event: a block starting at its
  // cycle sees it, as the run loop's look would.
  uint64_t k = room == sim::kNever ? kMaxApplied : room / cycles;
  if (options_.max_instructions) {
    const uint64_t done = timing_.instructions();
    const uint64_t left = options_.max_instructions > done ? options_.max_instructions - done : 0;
    k = std::min(k, instructions ? left / instructions : 0);
  }
  return std::min(k, kMaxApplied);
}

}  // namespace emu
