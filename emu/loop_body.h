// One iteration of a loop, decoded from flash and executed on values that
// are affine in the iteration number k (base + step * k, modulo 2^32).
// Only a small Thumb subset is understood: moves, additions and
// subtractions, shifts by a constant, bitwise operations on values that do
// not change, compares, word loads and stores at fixed addresses, and
// branches. Anything else (floating point, the stack pointer or PC
// written, IT blocks, peripheral or code addresses, a store through a
// moving pointer) makes the loop unsuitable. With every step 0 the same
// code is a plain interpreter of one iteration; run_plain is that
// interpreter on plain values, quicker, and it also follows calls (BL) and
// returns (BX) on the path seen and loads of one device register whose
// value is given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "condition_flags.h"
#include "memory_map.h"

namespace emu {

// A 32-bit value at iteration k: base + step * k (modulo 2^32); not known
// when the iteration computes it in a way that is not affine in k.
struct Affine {
  uint32_t base = 0;
  uint32_t step = 0;
  bool known = true;

  uint32_t at(uint64_t k) const { return base + step * static_cast<uint32_t>(k); }
  bool operator==(const Affine&) const = default;
};

// r0-r12, sp, lr.
inline constexpr int kLoopRegs = 15;
inline constexpr int kLoopSp = 13;

// A conditional branch of the iteration: the comparison x - y under
// condition `cc` (a Capstone arm_cc) takes the direction `taken` at k = 0.
struct PathCondition {
  Affine x, y;
  int cc = 0;
  bool taken = false;
};

// A word of RAM the iteration loads or stores.
struct MemorySlot {
  uint32_t address = 0;
  Affine value;  // at the head (input) or at the end of the iteration (output)
};

// A device register an iteration may load, with the value every such load
// returns (a register whose reads repeat, read last with that value).
struct DeviceRead {
  uint32_t address = 0;
  uint32_t value = 0;
};

struct IterationState {
  std::array<Affine, kLoopRegs> regs{};
  uint32_t flags = 0;              // NZCV at the head (bits 31:28)
  std::vector<MemorySlot> memory;  // the slots' values
};

// What one iteration does to a state.
struct IterationResult {
  bool ok = false;
  std::string why;         // when not ok
  bool left_path = false;  // not ok because a branch went the other way (the loop ends)
  IterationState out;
  // Flags at the end are known (every operand of their last writers had step 0).
  bool flags_known = false;
  std::vector<PathCondition> conditions;
};

class LoopBody {
 public:
  LoopBody();
  ~LoopBody();
  LoopBody(const LoopBody&) = delete;
  LoopBody& operator=(const LoopBody&) = delete;

  // Decodes the blocks (address, size) of one iteration in the order they
  // run; the last one continues at the first. False, with `why`, when a
  // block is outside flash or holds an instruction outside the subset.
  // With `calls`, BL and BX are in the subset.
  bool decode(const std::vector<std::pair<uint32_t, uint32_t>>& blocks, const MemoryMap& memory, std::string& why,
              bool calls = false);

  // Runs one iteration from `in`. A slot the iteration loads before it
  // stores is taken from `in.memory`, else read from `memory` (as a value
  // that does not change). The output holds every slot touched, in the
  // order first touched.
  IterationResult run(const IterationState& in, const MemoryMap& memory) const;

  // Runs one iteration on plain values, in place: `regs` (r0-r12, SP, LR)
  // and `flags` (NZCV in bits 31:28) from the head's to the next head's.
  // Loads read `memory`; loads of `device->address` give `device->value`
  // (nullptr: no device register may be loaded). False, with the state
  // part-way, when the iteration stores, leaves the path or does what the
  // subset does not follow.
  bool run_plain(std::array<uint32_t, kLoopRegs>& regs, uint32_t& flags, const MemoryMap& memory,
                 const DeviceRead* device) const;
  // Registers the iteration reads before it writes them, and those it
  // writes (bit n: r<n>, 13 SP, 14 LR). The flags it reads it writes first.
  uint16_t live_in() const { return live_in_; }
  uint16_t written() const { return written_; }

  // Iterations 0..n-1 from k = 0 all take the same directions as at k = 0,
  // for the largest such n up to `limit`.
  static uint64_t iterations_on_path(const std::vector<PathCondition>& conditions, uint64_t limit);

 private:
  struct Instruction;
  std::vector<Instruction> code_;
  uint16_t live_in_ = 0, written_ = 0;
  size_t csh_ = 0;
};

}  // namespace emu
