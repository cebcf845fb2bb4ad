// What an emulator run is asked for: time per instruction, RAM contents
// before reset, limits, the fast-forward and the instruments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware_symbols.h"

namespace emu {

struct EmuOptions {
  // Core cycles charged per executed instruction; 0: the Cortex-M4's own
  // instruction timings and flash wait states (cycle_model.h).
  uint32_t cycles_per_instruction = 0;
  // RAM contents before reset, one 32-bit word repeated (the stack's
  // deepest point is found as the lowest word no longer holding it).
  uint32_t ram_fill = 0xA5A5A5A5u;
  // Stop after this many instructions (0: no limit).
  uint64_t max_instructions = 0;
  // Skip a polling loop ahead to the next board event (same results).
  bool fast_forward = true;
  // Apply whole iterations of loops that compute affinely at once (same
  // results; loop_acceleration.h).
  bool loop_acceleration = true;
  // Functions to count instructions and calls of.
  std::vector<std::string> profile;
  // Functions whose calls are recorded with arguments r0-r2 and result r0
  // (printed to `trace` when trace_calls is set).
  std::vector<std::string> traced_calls = system_call_names();
  // Keep every call record of the run in calls(), for a reader after the
  // run (the calibration); without it a record lives only while its call
  // runs, so that a long run's memory does not grow with its calls.
  bool keep_call_records = false;
  bool trace_calls = false;
  // Every peripheral access with board time, PC and register name.
  bool trace_bus = false;
  FILE* trace = stderr;
  // Stop when one of these functions is entered (run() again goes on).
  std::vector<std::string> break_at;
  // Functions the firmware never leaves: a branch to itself inside one is
  // an endless stop, which ends the run.
  std::vector<std::string> endless_stops = endless_stop_names();
  // An endless stop is reported once it has spun this many cycles (0: at
  // its first repetition), so that what happens meanwhile can be seen.
  uint64_t park_grace_cycles = 0;
  // Board time limit also given to the board (picoseconds, 0: none): a
  // fast-forward never jumps past it.
  uint64_t time_limit_ps = 0;
  // The GDB remote protocol server on 127.0.0.1 (-1: none, 0: a free
  // port); halted at the reset vector until a debugger attaches when
  // gdb_wait is set.
  int gdb_port = -1;
  bool gdb_wait = false;
};

}  // namespace emu
