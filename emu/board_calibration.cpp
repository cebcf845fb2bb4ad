/*
 * Derives the host-native board's clock figures from one finished emulator run and prints them as
 * a C++ header. The run needs the options that watch_for_calibration adjusts, because calibrate
 * finds the sample reads only through the recorded busy-wait calls. Those records give the cost of
 * an iteration and the sample times; the board's access counts and the emulator's cycle totals
 * give the other costs. A run that lacks the needed data throws std::runtime_error.
 */
#include "board_calibration.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace emu {
namespace {

// The firmware's counted busy wait, called once per sample right after the
// LED toggles (its argument is the iteration count).
constexpr const char* kBusyWait = "my_wait";
constexpr uint32_t kSysTick = 15;

// Rounds to the nearest integer instead of down: 7 / 2 gives (7 + 1) / 2 = 4. The divisor must not
// be zero.
uint64_t rounded_div(uint64_t a, uint64_t b) { return (a + b / 2) / b; }

}  // namespace

void watch_for_calibration(EmuOptions& options) {
  options.keep_call_records = true;
  if (std::find(options.traced_calls.begin(), options.traced_calls.end(), kBusyWait) == options.traced_calls.end())
    options.traced_calls.push_back(kBusyWait);
}

BoardCalibration calibrate(const Emulator& emulator, const sim::Board& board) {
  std::vector<const CallRecord*> waits;
  for (const CallRecord& r : emulator.calls())
    if (r.name == kBusyWait && r.result) waits.push_back(&r);
  if (waits.size() < 3) throw std::runtime_error("calibration: the run made fewer than 3 sample reads");

  BoardCalibration c;
  c.samples = waits.size();
  uint64_t wait_cycles = 0, iterations = 0;
  for (const CallRecord* r : waits) {
    wait_cycles += r->thread_cycles;
    // The count is read as signed: 0xFFFFFFFF is -1 and adds no iterations, though the cycles of
    // that call still count.
    iterations += static_cast<int32_t>(r->args[0]) > 0 ? r->args[0] : 0;
  }
  if (iterations == 0) throw std::runtime_error("calibration: the busy wait never iterated");
  c.cycles_per_wait_iteration = static_cast<uint32_t>(rounded_div(wait_cycles, iterations));

  // The code between two accesses that are not a poll, per access: what
  // the host-native layer charges an access for. The busy wait lies
  // between two such accesses (the LED's toggle and the next transfer).
  c.cycles_before_main = static_cast<uint32_t>(emulator.main_entry_cycle());
  if (c.cycles_before_main == 0) throw std::runtime_error("calibration: the run never entered main");
  const sim::Board::AccessCount& a = board.accesses();
  // Guards the division and the unsigned subtraction below: a wait total above code_cycles would
  // wrap to a huge number.
  if (a.code_stretches == 0 || a.code_cycles < wait_cycles)
    throw std::runtime_error("calibration: the run made too few register accesses");
  c.cycles_per_access = static_cast<uint32_t>(rounded_div(a.code_cycles - wait_cycles, a.code_stretches));

  const uint64_t ticks = emulator.exceptions_taken()[kSysTick];
  // Every cycle outside thread_cycles is spread over the SysTick entries, so time spent in another
  // handler would be charged to the tick too.
  const uint64_t handler_cycles = emulator.cycles() - emulator.thread_cycles();
  c.cycles_per_tick = ticks ? static_cast<uint32_t>(rounded_div(handler_cycles, ticks)) : 0;

  // Buffers: the gaps between two sample reads that are far longer than
  // the usual one by a tenth (the library's call and a console line lie
  // there; within a buffer the gaps differ by the odd SysTick at most).
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < waits.size(); ++i) gaps.push_back(waits[i]->time_ps - waits[i - 1]->time_ps);
  // nth_element reorders its input, and the gaps are needed in time order below, hence the copy.
  std::vector<uint64_t> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const uint64_t median = sorted[sorted.size() / 2];
  std::vector<size_t> starts{0};  // index of each buffer's first sample
  // gaps[i] lies between samples i and i + 1, so a long one makes i + 1 the first sample of a
  // buffer. With a median of 1000 the limit is 1100, and a gap of 1101 starts a buffer.
  for (size_t i = 0; i < gaps.size(); ++i)
    if (gaps[i] > median + median / 10) starts.push_back(i + 1);
  if (starts.size() < 2) throw std::runtime_error("calibration: the run did not reach the second buffer");
  c.samples_per_buffer = static_cast<uint32_t>(starts[1] - starts[0]);
  // Only buffers closed by a later start are compared; the last may be cut short by the end of the
  // run.
  for (size_t b = 2; b < starts.size(); ++b)
    if (starts[b] - starts[b - 1] != c.samples_per_buffer)
      throw std::runtime_error("calibration: buffers of different sizes");
  uint64_t within = 0, within_n = 0;
  // Beginning at starts[b] + 1 leaves out the long gap that leads into the buffer.
  for (size_t b = 0; b + 1 < starts.size(); ++b)
    for (size_t i = starts[b] + 1; i < starts[b + 1]; ++i) {
      within += gaps[i - 1];
      ++within_n;
    }
  c.sample_period_ps = rounded_div(within, within_n);
  const size_t full = starts.size() - 1;
  // With starts 0, 100 and 200, full is 2 and the period is half the time from sample 0 to sample
  // 200.
  c.buffer_period_ps = rounded_div(waits[starts[full]]->time_ps - waits[starts[0]]->time_ps, full);
  return c;
}

std::string calibration_header(const BoardCalibration& c) {
  // The text must fit in 2047 characters plus the terminator, since snprintf cuts off the rest.
  char b[2048];
  std::snprintf(b, sizeof b,
                "// The emulated board's clock for the host-native one: measured by\n"
                "// `vibrane-emu --calibrate` on a normal run of the firmware image, the\n"
                "// Cortex-M4's cycles at 84 MHz with two flash wait states and the ART\n"
                "// accelerator on. Written by scripts/calibrate.sh; a test checks that it\n"
                "// matches the image.\n"
                "#pragma once\n"
                "\n"
                "#include <cstdint>\n"
                "\n"
                "namespace sim::calibration {\n"
                "\n"
                "// Thread cycles of one iteration of the sampling loop's busy wait (my_wait).\n"
                "inline constexpr uint32_t kCyclesPerWaitIteration = %" PRIu32
                ";\n"
                "// Thread cycles of the rest of the firmware per register access.\n"
                "inline constexpr uint32_t kCyclesPerAccess = %" PRIu32
                ";\n"
                "// Cycles of one SysTick interrupt: entry, handler, return.\n"
                "inline constexpr uint32_t kCyclesPerTick = %" PRIu32
                ";\n"
                "// Cycles from reset to main's entry (the start-up code, at 16 MHz).\n"
                "inline constexpr uint32_t kCyclesBeforeMain = %" PRIu32
                ";\n"
                "\n"
                "// The sampling loop as the board runs it: samples per buffer, the mean\n"
                "// time from one sample read to the next within a buffer, and from the\n"
                "// first sample of a buffer to the first of the next (the library's call\n"
                "// and the console line between two buffers included), in picoseconds.\n"
                "inline constexpr uint32_t kSamplesPerBuffer = %" PRIu32
                ";\n"
                "inline constexpr uint64_t kSamplePeriodPs = %" PRIu64
                ";\n"
                "inline constexpr uint64_t kBufferPeriodPs = %" PRIu64
                ";\n"
                "\n"
                "}  // namespace sim::calibration\n",
                c.cycles_per_wait_iteration, c.cycles_per_access, c.cycles_per_tick, c.cycles_before_main,
                c.samples_per_buffer, c.sample_period_ps, c.buffer_period_ps);
  return b;
}

}  // namespace emu
