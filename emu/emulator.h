// The firmware image on an emulated Cortex-M4F against the simulated
// board. The Emulator owns the parts (memory map, block timing, exception
// model, floating-point access, MMIO bridge, fast-forward, symbol watches,
// recent blocks), installs the engine's hooks and runs the loop that
// starts the engine, takes exceptions and faults between its runs, and
// decides when a run stops.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block_timing.h"
#include "core_sleep.h"
#include "cortex_m4.h"
#include "elf_image.h"
#include "emulator_options.h"
#include "exception_model.h"
#include "fast_forward.h"
#include "fault_status.h"
#include "fpu_access.h"
#include "loop_acceleration.h"
#include "memory_map.h"
#include "mmio_bridge.h"
#include "precise_faults.h"
#include "sim/board.h"
#include "stop_report.h"
#include "symbol_watches.h"

namespace gdb {
class GdbServer;
}

namespace emu {

class Emulator : private BusListener {
 public:
  Emulator(const elf::ElfImage& image, sim::Board& board, EmuOptions options = {});
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Runs from reset (the first call) or from where the last run stopped
  // until a stop condition.
  const StopInfo& run();
  const StopInfo& stop() const { return stop_; }

  // State after a run (for reports and tests).
  uint32_t reg(int id) const { return cpu_.reg(id); }
  bool read_memory(uint32_t address, void* out, size_t size) const { return memory_.read(address, out, size); }
  uint32_t read_word(uint32_t address) const { return memory_.read_word(address); }
  uint64_t instructions() const { return timing_.instructions(); }
  uint64_t cycles() const { return timing_.cycles(); }
  uint64_t thread_cycles() const { return timing_.thread_cycles(); }
  uint64_t fast_forwarded_cycles() const { return timing_.skipped_cycles() - loop_acceleration_.cycles(); }
  // Loop iterations applied at once by the loop acceleration, and their cycles.
  uint64_t accelerated_iterations() const { return loop_acceleration_.iterations(); }
  uint64_t accelerated_cycles() const { return loop_acceleration_.cycles(); }
  // Polling iterations skipped at a loop's head without one run first.
  uint64_t proven_poll_iterations() const { return fast_forward_.proven_skips(); }
  // The traced calls in the order they were made (all of them with
  // EmuOptions::keep_call_records, else those still running).
  const std::vector<CallRecord>& calls() const { return watches_.calls(); }
  uint64_t main_entry_cycle() const { return watches_.main_entry_cycle(); }
  std::vector<ProfileEntry> profile() const { return watches_.profile(); }
  const FaultLog& faults() const { return exceptions_.faults(); }
  // CFSR, HFSR, MMFAR and BFAR as the latest fault left them.
  // Lowest address the stack reached (from the RAM fill; 0: unknown), and
  // the heap break.
  uint32_t stack_low_water() const { return memory_.stack_low_water(); }
  uint32_t heap_break() const { return memory_.heap_break(); }
  // Exceptions taken, by number.
  const std::array<uint64_t, 128>& exceptions_taken() const { return exceptions_.taken(); }
  // First floating-point use while CP10/CP11 access was off, if any.
  const std::optional<std::string>& fpu_violation() const { return fpu_.violation(); }
  // CPACR value when the first floating-point instruction ran.
  std::optional<uint32_t> cpacr_at_first_fp() const { return fpu_.cpacr_at_first_use(); }

  // Text blocks for the reports.
  std::string registers_text() const;
  std::string recent_blocks_text() const { return recent_.text(image_); }
  const elf::ElfImage& image() const { return image_; }

  // The debugger's breakpoints and watchpoints (none without --gdb), for
  // code that skips ahead without running instructions: it must not skip
  // a breakpoint in [lo, hi), nor any access while a watchpoint is set.
  bool debug_breakpoint_in(uint32_t lo, uint32_t hi) const;
  bool debug_watchpoint_set() const;

 private:
  // The debugger halts the core, serves while it is halted and reads and
  // writes its state.
  friend class gdb::GdbServer;

  // Why the engine was stopped from inside a hook.
  enum class Pause { None, Exception, Return, Fault, Stop, Halt, UsageFault, Step, Retranslate, WarmReset };

  void add_hooks();
  void reset();
  // A system reset with RAM kept (warm_reset.cpp).
  void warm_reset();

  // Engine hooks.
  static void block_hook(uc_engine*, uint64_t address, uint32_t size, void* self);
  static void interrupt_hook(uc_engine*, uint32_t intno, void* self);
  static bool invalid_access_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
  void on_block(uint32_t address, uint32_t size);
  // The periodic look at the board: the fast-forward, board stops, the
  // instruction limit and pending exceptions.
  void look(uint32_t address);

  // BusListener.
  bool before_write(uint32_t address) override;
  void after_access(bool write, uint32_t address, uint32_t value) override;

  // Stops the engine; the run loop then does what `why` asks.
  void pause(Pause why);
  // The block at `address` does not run: the engine stops before it, and
  // the next run resumes there.
  void pause_before_block(uint32_t address, Pause why);
  // The run ends before the block at `address`, for `reason` (None: the
  // board's own stop, read from the board after the run).
  void stop_before_block(uint32_t address, StopReason reason = StopReason::None, const std::string& text = {});
  void set_stop(StopReason reason, const std::string& text, uint32_t pc);
  // Applies what the exception model decided.
  void follow(const ExceptionOutcome& outcome);
  void escalate(const std::string& what, uint32_t pc);
  // The checks of PreciseFaults at the start of a block (`notes`: what
  // they found in its code); false when the block does not run as it is.
  bool precise_checks(uint32_t address, uint32_t size, uint8_t notes) {
    if (options_.max_instructions == 0 && precise_.nothing_to_check(notes, address)) {
      if (notes & PreciseFaults::kSendsEvent) sleep_.send_event();
      return true;
    }
    return checks_at_block(address, size);
  }
  // The same when the notes leave something to check, or an instruction
  // limit is set.
  bool checks_at_block(uint32_t address, uint32_t size);
  // What the watches do at the start of a block they watch.
  void watched_block(uint32_t address);
  // Floating point ran in the block before while CP10/CP11 access was
  // denied: the fault is taken before the block at `address`.
  bool fpu_denied_before(uint32_t address);
  // The engine ended a run by itself: WFI, or (an undefined instruction to
  // the engine) WFE. False when the instruction before the PC is neither.
  bool sleep_after(uint32_t pc, bool wait_for_event);

  const elf::ElfImage& image_;
  sim::Board& board_;
  EmuOptions options_;
  Cpu cpu_;
  MemoryMap memory_;
  BlockTiming timing_;
  ExceptionModel exceptions_;
  FpuAccess fpu_;
  RecentBlocks recent_;
  MmioBridge bridge_;
  SymbolWatches watches_;
  FastForward fast_forward_;
  PreciseFaults precise_;
  CoreSleep sleep_;
  LoopAcceleration loop_acceleration_;

  bool started_ = false;
  StopInfo stop_;
  Pause pause_ = Pause::None;
  uint32_t resume_pc_ = 0;
  uint64_t look_at_ = 0;  // cycle at which the next look at the board is due
  bool skip_exception_check_ = false;
  std::string pending_fault_;              // what a hook found, for the fault's text
  bool svc_raised_ = false;                // the engine raised SVC in this run
  uint32_t fault_pc_ = 0xFFFFFFFFu;        // PC seen by the invalid-access hook
  std::optional<uint32_t> fault_address_;  // the access the invalid-access hook saw,
  uc_mem_type fault_type_ = UC_MEM_READ;   // and its kind
  FaultStatus fault_status_;
  uint32_t block_size_ = 0;            // bytes of the newest block
  std::optional<uint32_t> access_pc_;  // the instruction of a peripheral access that stopped the run
  PreciseFault usage_fault_;           // Pause::UsageFault: what faults
  // A run of a few instructions of a block (up to an exit), so that
  // the next one is where a check looks again or the instruction limit
  // falls.
  struct Step {
    bool active = false;
    bool started = false;
    bool then_limit = false;  // the instruction limit is reached after it
    uint32_t block = 0;
    uint32_t count = 0;  // instructions
    uint32_t bytes = 0;  // their bytes from the block's start
  } step_;
  uc_hook hooks_[3] = {};
  std::unique_ptr<gdb::GdbServer> gdb_;  // with --gdb; last, so that it goes before the engine
};

}  // namespace emu
