// Faults where the chip takes them. The engine stops a block at a memory
// fault of its own with the earlier instructions done and the later ones
// not, but leaves its PC at the start of the block; the checks the engine
// does not make (floating point while CPACR denies CP10/CP11, the accesses
// the architecture always wants aligned) are made here before the
// instruction runs. Each block is decoded once (ThumbDecoder):
//
// - at the start of a block, every check whose registers no earlier
//   instruction of the block writes is made from the registers as they
//   are; a check that fails on the first instruction is the fault, one
//   that fails further on makes the block run up to that instruction
//   first (to an exit of the engine), so that the stacked PC is the
//   faulting instruction and nothing after it has taken effect;
// - an aligned-only access whose base an earlier instruction of the block
//   writes gets a code hook on that instruction alone (installed once, the
//   block translated again), which checks it as it is about to run;
// - after an engine memory fault, or a model error on a peripheral access,
//   the instruction of the block whose effective address covers the
//   accessed address is the one that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cortex_m4.h"
#include "elf_image.h"
#include "memory_map.h"
#include "register_origins.h"
#include "sim/board.h"
#include "thumb_decoder.h"

namespace emu {

// A fault one of the checks found: where, why, and the UFSR bit it sets.
struct PreciseFault {
  uint32_t pc = 0;
  std::string text;
  uint32_t ufsr_bit = 0;  // CFSR bit: 19 NOCP, 24 UNALIGNED
};

// What the start of a block asks for.
struct BlockVerdict {
  enum class Act { Run, Fault, Step, Retranslate };
  Act act = Act::Run;
  PreciseFault fault;        // Fault: the first instruction faults
  uint32_t steps = 0;        // Step: run this many instructions first,
  uint32_t step_bytes = 0;   // which take this many bytes from the block's start
  bool sends_event = false;  // the block holds SEV
};

class PreciseFaults {
 public:
  PreciseFaults(Cpu& cpu, const MemoryMap& memory, sim::Board& board, const elf::ElfImage& image);
  ~PreciseFaults();
  PreciseFaults(const PreciseFaults&) = delete;
  PreciseFaults& operator=(const PreciseFaults&) = delete;

  // The block [address, address + size) is about to run.
  BlockVerdict at_block(uint32_t address, uint32_t size);
  // What the block in flash at `address` needs at its start, worked out
  // once per translation for the quick look before at_block (0: a block
  // outside flash, which at_block decodes at every start).
  // kAligned: aligned-only accesses checked at the block's start (VLDR
  // and VSTR among them: A3.2.1, only LDR, STR and their halfword and
  // unprivileged forms may be unaligned); kLate: those checked by code
  // hooks once the block is translated with them.
  static constexpr uint8_t kNoted = 1, kFloatingPoint = 2, kAligned = 4, kSendsEvent = 8, kLate = 16;
  uint8_t notes(uint32_t address, uint32_t size);
  // Whether the checks' notes leave nothing to check now at the start of
  // the block at `address`.
  bool nothing_to_check(uint8_t notes, uint32_t address) const {
    if ((notes & busy_notes_) != kNoted) return false;
    return !(notes & kLate) || plans_[slot_[(address - kFlashBase) / 2] - 1].hooked;
  }
  // CPACR may have changed (a write to the SCB, a reset, the debugger):
  // the floating-point checks read it again.
  void cpacr_changed();
  // Installs the code hooks the block at `address` needs and drops its
  // translation (only after at_block asked for it).
  void retranslate(uint32_t address);
  // A fault a code hook found (it stopped the engine before the
  // instruction); cleared by the call.
  std::optional<PreciseFault> take_hook_fault();

  // The instruction of the block [block, block + size) that accessed
  // `address` (a write or not), with the registers as the engine left them
  // when the access was made; nullopt when none matches.
  // Bytes of the first `n` instructions of the block.
  uint32_t bytes_of(uint32_t block, uint32_t size, uint64_t n);

  std::optional<uint32_t> locate(uint32_t block, uint32_t size, uint32_t address, bool write);

 private:
  // An instruction of a block that is checked before it runs.
  struct Check {
    uint32_t index = 0;  // in Plan::insns
    uint32_t bytes = 0;  // of the instructions before it in the block
    bool floating_point = false;
    bool late = false;  // an aligned-only access whose registers the block writes first
    // Not late though the block moves its base first: the base's value
    // from the registers at the block's start (register_origins.h).
    bool derived = false;
    RegisterOrigin base;
  };
  struct Plan {
    uint32_t address = 0, size = 0;
    std::vector<ThumbInstruction> insns;
    bool has_fp = false, has_sev = false;
    std::vector<Check> checks;   // in the order of the instructions
    std::vector<Check> aligned;  // those of aligned-only accesses (all with the FPU enabled)
    uint32_t early_aligned = 0;  // aligned-only accesses checked at the block's start
    bool has_derived = false;    // one of them is a derived check
    std::vector<size_t> late;    // aligned-only accesses checked by a code hook
    bool hooked = false;
  };
  const Plan& plan(uint32_t address, uint32_t size);
  Plan make_plan(uint32_t address, uint32_t size) const;
  // Whether the instruction at index i of the plan runs its access with
  // the registers as they are now, and if so whether it is misaligned.
  std::optional<PreciseFault> misaligned(const ThumbInstruction& insn, bool first) const;
  std::optional<PreciseFault> misaligned(const ThumbInstruction& insn, const RegisterOrigin& base) const;
  PreciseFault unaligned_fault(const ThumbInstruction& insn, uint32_t at) const;
  static void code_hook(uc_engine*, uint64_t address, uint32_t size, void* self);

  Cpu& cpu_;
  const MemoryMap& memory_;
  sim::Board& board_;
  const elf::ElfImage& image_;
  ThumbDecoder decoder_;
  std::vector<Plan> plans_;     // blocks in flash
  std::vector<uint32_t> slot_;  // per halfword of flash: 1 + the index of the plan of the block starting there
  Plan scratch_;                // a block in SRAM (decoded at every start: it may change)
  // Instructions with a code hook, and per halfword of flash 1 + the index
  // of the one there (0: none).
  std::vector<ThumbInstruction> hooked_;
  std::vector<uint32_t> hooked_slot_;
  std::vector<uc_hook> hooks_;
  std::optional<PreciseFault> hook_fault_;
  bool fpu_enabled_ = false;  // CPACR grants CP10/CP11 (as last read)
  // kNoted and the notes that leave something to check with CPACR as last
  // read (set with fpu_enabled_).
  uint8_t busy_notes_ = kNoted | kAligned | kFloatingPoint;
};

}  // namespace emu
