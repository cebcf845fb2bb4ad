// Why and where a run stopped, and the texts that report it: the stop,
// the registers, the blocks that ran last, the faults, and the summary
// vibrane-emu prints when a run ends.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <string>

#include "cortex_m4.h"
#include "elf_image.h"

namespace sim {
class Board;
}

namespace emu {

class Emulator;

enum class StopReason {
  None,
  Limit,         // the board's line or time limit, or the end of a recording
  Park,          // endless stop in Error_Handler, a fault handler or Default_Handler
  MainReturned,  // main returned to the start-up code
  Lockup,        // a fault the core cannot take (in HardFault, or while stacking)
  ModelError,    // a peripheral model reported an error in strict mode
  InstructionLimit,
  Breakpoint,  // a function of EmuOptions::break_at was entered
  FaultStorm,  // faults kept coming (a handler returning to the faulting instruction)
};

// Faults in one run past which the run is cut short as a fault storm: a
// sound firmware takes none, and one that parks in its handler takes one.
inline constexpr uint64_t kFaultStormLimit = 1000;

const char* stop_reason_name(StopReason r);

struct StopInfo {
  StopReason reason = StopReason::None;
  std::string text;  // one line: what happened, where
  uint32_t pc = 0;
  std::string where;  // symbol+offset of pc
};

// The blocks that started last, oldest first.
class RecentBlocks {
 public:
  static constexpr size_t kSize = 32;

  void push(uint32_t address) { ring_[count_++ % kSize] = address; }
  // Blocks started so far (not only those kept).
  uint64_t count() const { return count_; }
  // The block n places before the newest one (0: the newest); the ring
  // holds kSize of them.
  uint32_t back(uint64_t n) const { return ring_[(count_ - 1 - n) % kSize]; }
  // The newest block, and the one before it (0xFFFFFFFF before there was one).
  uint32_t newest() const { return count_ >= 1 ? back(0) : 0xFFFFFFFFu; }
  uint32_t previous() const { return count_ >= 2 ? back(1) : 0xFFFFFFFFu; }

  // One line per block, oldest first: "  0x08000F12 HAL_Init+0x6".
  std::string text(const elf::ElfImage& image) const;

 private:
  std::array<uint32_t, kSize> ring_{};
  uint64_t count_ = 0;
};

// The core registers, four to a line; `pc` is given (the engine's PC is
// not exact between runs) and lr is named when it points into code.
std::string registers_text(const Cpu& cpu, uint32_t pc, const elf::ElfImage& image);

// What the engine's error means, with the detail a hook found and the
// block that faulted (the engine reports a fault at the start of the
// faulting block, not at the instruction).
std::string engine_error_text(uc_err err, const std::string& detail, uint32_t pc, const elf::ElfImage& image);
// What the engine's interrupt number means (the exceptions it raises for
// an instruction: undefined, SVC, BKPT, ...).
std::string interrupt_cause(uint32_t intno);

// The report vibrane-emu prints when a run ends, all on standard error:
// the summary (board time, counts, stack and heap, profile, model errors;
// left out when `summary` is false), the stop line, then for an abnormal
// stop the registers, the faults with the last blocks, and the first
// floating-point use while CP10/CP11 access was denied.
std::string run_report(const Emulator& emulator, sim::Board& board, double wall_seconds, bool summary);
// The stop leaves the firmware stopped for good (an endless stop, main
// returned, lockup).
bool stopped_for_good(StopReason reason);

}  // namespace emu
