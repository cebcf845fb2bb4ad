// Watches on the image's symbols, looked at as each block starts: the
// endless stops, main's entry and return, the break_at functions, and the
// watched calls (the profile's functions and the traced system calls, with
// their frames, call records and the call trace).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_timing.h"
#include "cortex_m4.h"
#include "elf_image.h"
#include "emulator_options.h"
#include "exception_model.h"
#include "stop_report.h"

namespace emu {

// A call of a traced function: arguments r0-r2 at entry, r0 at return.
struct CallRecord {
  std::string name;
  uint32_t args[3];
  std::optional<uint32_t> result;
  uint64_t cycle;
  uint64_t time_ps;
  uint64_t thread_cycles = 0;  // spent in thread mode during the call (set at its return)
};

struct ProfileEntry {
  std::string name;
  uint64_t calls = 0;
  // Inclusive of callees. A call made in thread mode counts thread mode
  // alone (the handlers that preempt it are left out); a handler, and a
  // call a handler makes, count everything until it returns.
  uint64_t instructions = 0;
  uint64_t max_per_call = 0;  // of the calls that have returned
  uint64_t min_per_call = 0;
  uint64_t closed = 0;  // calls that have returned
};

// What the start of a block means to the watches.
struct WatchHit {
  StopReason stop = StopReason::None;  // not None: the run stops before the block
  std::string text;                    // the stop's text
  bool call_entered = false;           // a watched function was entered
};

class SymbolWatches {
 public:
  // Throws CpuError when a --profile or break_at name is not in the image.
  SymbolWatches(const elf::ElfImage& image, const Cpu& cpu, BlockTiming& timing, const ExceptionModel& exceptions,
                const EmuOptions& options);

  // The block at `address` starts; `previous` is the block before it.
  WatchHit block_started(uint32_t address, uint32_t previous);
  // Whether block_started has anything to do at `address` (most blocks
  // have not: the run loop then skips it and its WatchHit).
  bool watched_at(uint32_t address) const {
    const uint32_t off = address - kFlashBase;
    return address == return_watch_ || (off < kFlashSize && flags_[off / 2]);
  }

  // Code in [address, address + size) holds something watched (a stop, a
  // breakpoint, a watched call or return): it must run on the engine.
  bool watches_code(uint32_t address, uint32_t size) const;

  // An exception return has completed: the handler calls it ends return.
  void exception_returned();

  // Calls still running (main, or where the run stopped) count what they
  // have executed so far.
  std::vector<ProfileEntry> profile() const;
  const std::vector<CallRecord>& calls() const { return calls_; }
  // Core cycles from reset to main's entry (0 until main is entered).
  uint64_t main_entry_cycle() const { return main_entry_cycle_; }
  // A warm reset: the calls in progress never return, no park loop spins.
  void core_reset() {
    frames_.clear();
    if (!options_.keep_call_records) calls_.clear();
    return_watch_ = kNone;
    park_since_ = UINT64_MAX;
    resume_break_ = kNone;
  }

 private:
  // Watch flags, per halfword of flash.
  static constexpr uint8_t kCall = 1;    // entry of a profiled or traced function
  static constexpr uint8_t kPark = 2;    // inside an endless-stop function
  static constexpr uint8_t kMain = 4;    // entry of main
  static constexpr uint8_t kReturn = 8;  // main's return point
  static constexpr uint8_t kBreak = 16;  // entry of a break_at function
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // B1.5.8: LR values from here up are EXC_RETURN values.
  static constexpr uint32_t kExcReturnBase = 0xFFFFFF00u;

  void flag(uint32_t start, uint32_t size, uint8_t flag);
  void watch_endless_stop(const std::string& name);
  bool watch_call(const std::string& name, bool traced, int profile_index);
  WatchHit flagged(uint32_t address, uint32_t previous, uint8_t flags);
  WatchHit parked(uint32_t address);
  void enter_call(size_t watched);
  // Closes every watched call that returns to `address`.
  void return_to(uint32_t address);
  // Ends the innermost call in progress: its instructions and its call
  // record's result.
  void close_innermost();
  void print_call(const CallRecord& r);

  const elf::ElfImage& image_;
  const Cpu& cpu_;
  BlockTiming& timing_;
  const ExceptionModel& exceptions_;
  const EmuOptions& options_;

  std::vector<uint8_t> flags_;
  uint32_t main_entry_ = 0, main_return_ = kNone;
  bool main_entered_ = false;
  uint64_t main_entry_cycle_ = 0;
  uint32_t resume_break_ = kNone;     // breakpoint to pass once on resuming
  uint64_t park_since_ = UINT64_MAX;  // cycle of the first repetition of a park loop
  struct ParkRange {
    uint32_t start, size;
    std::string name;
  };
  std::vector<ParkRange> park_ranges_;

  struct Watched {
    std::string name;
    uint32_t address;
    bool traced;
    int profile_index;  // -1 when not profiled
  };
  std::vector<Watched> watched_;
  // A watched call in progress.
  struct Frame {
    size_t watched;
    uint32_t return_addr;  // kNone for an exception handler: it ends at an exception return
    uint32_t sp;
    size_t exception_depth;          // exceptions active at entry
    uint64_t instructions_at_entry;  // of thread mode when exception_depth is 0, else of all
    uint64_t thread_cycles_at_entry;
    size_t call_record;  // index in calls_, or SIZE_MAX
  };
  // What a call in progress has executed so far.
  uint64_t instructions_of(const Frame& f) const;
  std::vector<Frame> frames_;
  uint32_t return_watch_ = kNone;
  std::vector<ProfileEntry> profile_;
  std::vector<CallRecord> calls_;
};

}  // namespace emu
