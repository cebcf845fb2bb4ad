// The firmware image on an emulated Cortex-M4F against the simulated
// board: memory map, reset, time, exceptions, stop conditions and the
// instruments (profile, call trace, bus trace, stack and heap).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cortex_m4.h"
#include "elf_image.h"
#include "sim/board.h"

namespace emu {

struct EmuOptions {
  // Core cycles charged per executed instruction.
  uint32_t cycles_per_instruction = 1;
  // RAM contents before reset, one 32-bit word repeated (the stack's
  // deepest point is found as the lowest word no longer holding it).
  uint32_t ram_fill = 0xA5A5A5A5u;
  // Stop after this many instructions (0: no limit).
  uint64_t max_instructions = 0;
  // Skip a polling loop ahead to the next board event (same results).
  bool fast_forward = true;
  // Functions to count instructions and calls of.
  std::vector<std::string> profile;
  // Record calls of the system-call hooks and _sbrk (always kept in
  // calls(); printed to `trace` when set).
  bool trace_calls = false;
  // Every peripheral access with board time, PC and register name.
  bool trace_bus = false;
  FILE* trace = stderr;
  // Stop when one of these functions is entered (run() again goes on).
  std::vector<std::string> break_at;
  // An endless stop is reported once it has spun this many cycles (0: at
  // its first repetition), so that what happens meanwhile can be seen.
  uint64_t park_grace_cycles = 0;
  // Board time limit also given to the board (picoseconds, 0: none): a
  // fast-forward never jumps past it.
  uint64_t time_limit_ps = 0;
};

enum class StopReason {
  None,
  Limit,         // the board's line or time limit, or the end of a recording
  Park,          // endless stop in Error_Handler, a fault handler or Default_Handler
  MainReturned,  // main returned to the start-up code
  Lockup,        // a fault the core cannot take (in HardFault, or while stacking)
  ModelError,    // a peripheral model reported an error in strict mode
  InstructionLimit,
  Breakpoint,  // a function of EmuOptions::break_at was entered
};

struct StopInfo {
  StopReason reason = StopReason::None;
  std::string text;  // one line: what happened, where
  uint32_t pc = 0;
  std::string where;  // symbol+offset of pc
};

// A call of a traced function: arguments r0-r2 at entry, r0 at return.
struct CallRecord {
  std::string name;
  uint32_t args[3];
  std::optional<uint32_t> result;
  uint64_t cycle;
  uint64_t time_ps;
};

struct ProfileEntry {
  std::string name;
  uint64_t calls = 0;
  uint64_t instructions = 0;  // inclusive of callees, thread mode only
  uint64_t max_per_call = 0;
  uint64_t min_per_call = 0;
};

// A fault the core escalated to HardFault (recorded for the report).
struct FaultRecord {
  std::string text;
  uint32_t pc;
  uint64_t cycle;
};

class Emulator {
 public:
  Emulator(const elf::ElfImage& image, sim::Board& board, EmuOptions options = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Runs from reset (the first call) or from where the last run stopped
  // until a stop condition.
  const StopInfo& run();
  const StopInfo& stop() const { return stop_; }

  // State after a run (for reports and tests).
  uint32_t reg(int id) const { return cpu_.reg(id); }
  bool read_memory(uint32_t address, void* out, size_t size) const;
  uint32_t read_word(uint32_t address) const;
  uint64_t instructions() const { return instructions_; }
  uint64_t cycles() const { return cycles_; }
  uint64_t fast_forwarded_cycles() const { return skipped_cycles_; }
  const std::vector<CallRecord>& calls() const { return calls_; }
  std::vector<ProfileEntry> profile() const;
  const std::vector<FaultRecord>& faults() const { return faults_; }
  // Lowest address the stack reached (from the RAM fill), and the heap break.
  uint32_t stack_low_water() const;
  uint32_t heap_break() const;
  // Exceptions taken, by number.
  const std::array<uint64_t, 128>& exceptions_taken() const { return exceptions_taken_; }
  // First floating-point use while CP10/CP11 access was off, if any.
  const std::optional<std::string>& fpu_violation() const { return fpu_violation_; }
  // CPACR value when the first floating-point instruction ran.
  std::optional<uint32_t> cpacr_at_first_fp() const { return cpacr_at_first_fp_; }

  // Text blocks for the reports.
  std::string registers_text() const;
  std::string recent_blocks_text() const;
  const elf::ElfImage& image() const { return image_; }

 private:
  struct Frame;  // a watched call in progress
  enum class Pause { None, Exception, Return, Fault, Stop };

  void map_memory();
  void reset();
  void build_watch_table();
  uint32_t count_instructions(uint32_t addr, uint32_t size);

  // Hooks.
  static void block_hook(uc_engine*, uint64_t addr, uint32_t size, void* self);
  static void intr_hook(uc_engine*, uint32_t intno, void* self);
  static bool invalid_hook(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* self);
  static uint64_t mmio_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void mmio_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t stack_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void stack_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t scs_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void scs_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  void on_block(uint32_t addr, uint32_t size);
  void slow_path(uint32_t addr);
  void on_watch(uint32_t addr, uint8_t flags);
  void on_return_point(uint32_t addr);
  uint32_t bus_read(uint32_t addr, unsigned size);
  void bus_write(uint32_t addr, unsigned size, uint32_t value);
  void sync_board();
  void pause(Pause why);

  // Exceptions.
  int execution_priority() const;
  bool can_take(int priority) const;
  bool enter_exception(int number, int priority, uint32_t return_pc);
  void exception_return(uint32_t exc_return);
  void escalate_fault(const std::string& what, uint32_t pc);
  void set_stop(StopReason reason, const std::string& text, uint32_t pc);
  std::string fault_text(uc_err err, uint32_t pc) const;

  const elf::ElfImage& image_;
  sim::Board& board_;
  EmuOptions options_;
  Cpu cpu_;
  uint8_t* flash_ = nullptr;  // page-aligned host memory
  uint8_t* ram_ = nullptr;
  std::unique_ptr<uint8_t[]> memory_;

  bool started_ = false;
  StopInfo stop_;
  Pause pause_ = Pause::None;
  uint32_t resume_pc_ = 0;

  // Time: instructions and cycles of completed blocks; the block that has
  // just started is held back until the next block (or the end of a run).
  uint64_t instructions_ = 0;
  uint64_t cycles_ = 0;
  uint64_t handler_instructions_ = 0;
  uint32_t held_count_ = 0;
  bool held_in_handler_ = false;
  uint64_t check_at_ = 0;  // cycle at which the slow path runs next
  bool skip_exception_check_ = false;
  uint64_t skipped_cycles_ = 0;

  // Per halfword of flash: instruction count of the block starting there
  // (0: not yet counted) and its size, and watch flags.
  std::vector<uint16_t> block_count_;
  std::vector<uint16_t> block_size_;
  std::vector<uint8_t> watch_;
  uint32_t main_entry_ = 0, main_return_ = 0xFFFFFFFFu;
  uint32_t resume_break_ = 0xFFFFFFFFu;  // breakpoint to pass once on resuming
  uint64_t park_since_ = UINT64_MAX;
  struct ParkRange {
    uint32_t start, size;
    std::string name;
  };
  std::vector<ParkRange> park_ranges_;  // cycle of the first repetition of a park loop
  bool main_entered_ = false;

  // Exceptions the core is running, innermost last.
  struct Active {
    int number;
    int priority;
  };
  std::vector<Active> active_;
  std::array<uint64_t, 128> exceptions_taken_{};
  std::vector<FaultRecord> faults_;
  std::string pending_fault_;        // detail from the invalid-access hook
  uint32_t fault_pc_ = 0xFFFFFFFFu;  // PC seen by the invalid-access hook

  // Floating point and CPACR.
  bool fpu_watch_ = true;
  std::optional<std::string> fpu_violation_;
  std::optional<uint32_t> cpacr_at_first_fp_;

  // Recent blocks, for fault reports.
  static constexpr size_t kRing = 32;
  std::array<uint32_t, kRing> ring_{};
  uint64_t ring_pos_ = 0;
  uint32_t last_block_ = 0xFFFFFFFFu;

  // Watched calls (profile, call trace).
  struct Watched {
    std::string name;
    bool traced;
    int profile_index;  // -1 when not profiled
  };
  std::vector<Watched> watched_;
  std::vector<uint32_t> watched_addr_;
  struct Frame {
    size_t watched;
    uint32_t return_addr;
    uint32_t sp;
    uint64_t thread_instructions_at_entry;
    size_t call_record;  // index in calls_, or SIZE_MAX
  };
  std::vector<Frame> frames_;
  uint32_t return_watch_ = 0xFFFFFFFFu;
  std::vector<ProfileEntry> profile_;
  std::vector<CallRecord> calls_;

  // Polling-loop fast-forward: the block after a peripheral read is the
  // loop's head; an iteration that leaves registers, RAM and the values
  // read unchanged can be repeated in time alone, up to the next event.
  static constexpr int kPollRegs = 54;
  struct Poll {
    uint32_t head = 0xFFFFFFFFu;
    uint64_t cycle_at_head = 0;
    uint64_t instructions_at_head = 0;
    uint64_t exceptions_at_head = 0;
    uint64_t last_cycles = 0;  // length of the previous iteration
    uint64_t last_instructions = 0;
    uint64_t event_at = 0;  // absolute cycle of the board's next event at the last visit
    uint32_t regs[kPollRegs] = {};
    std::vector<std::pair<uint32_t, uint32_t>> reads, last_reads;
    bool writes = false;     // a peripheral write since the head
    bool ram_valid = false;  // `ram` holds RAM at the last head visit
    unsigned backoff = 0;    // visits to let pass after a RAM mismatch
    std::vector<uint8_t> ram;
    bool stack_valid = false;  // `stack` holds the stack page at the last head visit
    std::vector<uint8_t> stack;
    uint64_t ram_writes_at_head = 0, stack_writes_at_head = 0;
  } poll_;
  uint64_t ram_writes_ = 0, stack_writes_ = 0;
  static void insn_hook(uc_engine*, uint64_t addr, uint32_t size, void* self);
  uc_hook trace_hooks_[1] = {};
  uint32_t insn_pc_ = 0;
  static bool ram_write_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self);
  bool after_read_ = false;
  // Returns false when the iteration that ended here changed the state.
  bool poll_visit(uint32_t addr);
  uint32_t loop_head_ = 0xFFFFFFFFu;  // head of a loop found from the recent blocks
  bool loop_hit_ = false;
  unsigned loop_misses_ = 0;
  uint64_t loop_cooldown_until_ = 0;
  void poll_reset(uint32_t addr);
  uint64_t exceptions_total() const;

  uc_hook hooks_[4] = {};
};

const char* stop_reason_name(StopReason r);

}  // namespace emu
