// The debugger's breakpoints and watchpoints on the engine. A breakpoint
// is an engine code hook limited to its own address, so code elsewhere is
// translated without any call (a run that hits none keeps its speed); the
// emulator's block hook catches a breakpoint at the start of a block, the
// code hook one inside a block. A watchpoint is an engine memory hook
// limited to the watched bytes of SRAM. Hooks only reach code translated
// after they were added, so the translations of the touched range are
// dropped each time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "cortex_m4.h"

namespace gdb {

enum class WatchKind { Write, Read, Access };

// What a memory hook saw.
struct WatchHit {
  WatchKind kind;
  uint32_t address;  // the watchpoint's address
};

class BreakWatch {
 public:
  // `on_code(address, context)` runs before an instruction at a breakpoint
  // address; `on_watch(hit, context)` when a watched byte is accessed.
  using CodeCallback = void (*)(uint32_t address, void* context);
  using WatchCallback = void (*)(const WatchHit& hit, void* context);
  BreakWatch(emu::Cpu& cpu, CodeCallback on_code, WatchCallback on_watch, void* context);
  ~BreakWatch();
  BreakWatch(const BreakWatch&) = delete;
  BreakWatch& operator=(const BreakWatch&) = delete;

  // Z0/Z1 and z0/z1 (both kinds are the same hook here). False when the
  // engine refuses.
  bool add_breakpoint(uint32_t address);
  bool remove_breakpoint(uint32_t address);
  bool breakpoint_at(uint32_t address) const { return breakpoints_.count(address & ~1u) != 0; }

  // Z2/Z3/Z4 on [address, address + length) inside SRAM; false outside it.
  bool add_watchpoint(WatchKind kind, uint32_t address, uint32_t length);
  bool remove_watchpoint(WatchKind kind, uint32_t address, uint32_t length);

  // A hook on every instruction, while a single step runs.
  void set_stepping(bool on);

  void clear();

  // For code that skips ahead without running instructions: is there a
  // breakpoint in [lo, hi), and is any watchpoint set.
  bool any_breakpoint_in(uint32_t lo, uint32_t hi) const;
  bool any_watchpoint() const { return !watchpoints_.empty(); }

 private:
  struct Watchpoint {
    WatchKind kind;
    uint32_t address, length;
    uc_hook hook;
  };
  static void code_hook(uc_engine*, uint64_t address, uint32_t size, void* self);
  static bool memory_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
  void drop_translations(uint32_t lo, uint32_t hi);

  emu::Cpu& cpu_;
  CodeCallback on_code_;
  WatchCallback on_watch_;
  void* context_;
  std::map<uint32_t, uc_hook> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  uc_hook step_hook_ = 0;
  bool stepping_ = false;
};

}  // namespace gdb
