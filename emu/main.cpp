// vibrane-emu: the firmware image on an emulated Cortex-M4F against the
// simulated board.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "emulator.h"
#include "options.h"
#include "sim/accelerometer.h"
#include "sim/i2c.h"

namespace {

using namespace emu_tool;

void print_summary(const emu::Emulator& e, sim::Board& board, double wall_s) {
  const double t = board.seconds();
  std::fprintf(stderr,
               "vibrane-emu: board time %.6f s (%" PRIu64 " cycles, %" PRIu64 " instructions, %" PRIu64
               " cycles fast-forwarded), %" PRIu64 " samples, %" PRIu64 " console lines; %.2f board s per wall s\n",
               t, board.cycles(), e.instructions(), e.fast_forwarded_cycles(), board.accelerometer().samples(),
               board.console_lines(), wall_s > 0 ? t / wall_s : 0.0);
  const uint32_t low = e.stack_low_water();
  const uint32_t top = e.image().initial_sp();
  const uint32_t brk = e.heap_break();
  const auto end = e.image().address_of("_end");
  if (brk)
    std::fprintf(stderr,
                 "vibrane-emu: stack deepest at 0x%08" PRIx32 " (%" PRIu32 " bytes used); heap break 0x%08" PRIx32
                 " (%" PRIu32 " bytes of heap)\n",
                 low, top > low ? top - low : 0, brk, end && brk >= *end ? brk - *end : 0);
  else
    std::fprintf(stderr, "vibrane-emu: stack deepest at 0x%08" PRIx32 " (%" PRIu32 " bytes used); no heap\n", low,
                 top > low ? top - low : 0);
  for (const emu::ProfileEntry& p : e.profile()) {
    std::fprintf(stderr,
                 "vibrane-emu: profile %s: %" PRIu64 " calls, %" PRIu64 " instructions (%.1f per call, min %" PRIu64
                 ", max %" PRIu64 ")\n",
                 p.name.c_str(), p.calls, p.instructions,
                 p.calls ? static_cast<double>(p.instructions) / static_cast<double>(p.calls) : 0.0, p.min_per_call,
                 p.max_per_call);
  }
  if (board.error_count())
    std::fprintf(stderr, "vibrane-emu: %u model error%s reported\n", board.error_count(),
                 board.error_count() == 1 ? "" : "s");
}

int run(Settings& s) {
  const elf::ElfImage image = elf::ElfImage::load(s.image);
  FILE* wire = stdout;
  s.board.console_sink = [wire](uint8_t byte) {
    std::fputc(byte, wire);
    if (byte == '\n') std::fflush(wire);
  };
  sim::Board board(s.board);
  if (s.lines) board.set_line_limit(s.lines);
  if (s.seconds > 0) {
    s.emu.time_limit_ps = static_cast<uint64_t>(s.seconds * 1e12 + 0.5);
    board.set_time_limit_ps(s.emu.time_limit_ps);
  }
  emu::Emulator emulator(image, board, s.emu);

  const auto t0 = std::chrono::steady_clock::now();
  const emu::StopInfo& stop = emulator.run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fflush(wire);

  if (!s.quiet) print_summary(emulator, board, wall);
  std::fprintf(stderr, "vibrane-emu: %s (pc 0x%08" PRIx32 " %s, %s)\n", stop.text.c_str(), stop.pc, stop.where.c_str(),
               board.time_text().c_str());
  const bool abnormal = stop.reason == emu::StopReason::Park || stop.reason == emu::StopReason::MainReturned ||
                        stop.reason == emu::StopReason::Lockup;
  if (abnormal) std::fprintf(stderr, "%s", emulator.registers_text().c_str());
  if (!emulator.faults().empty()) {
    for (const emu::FaultRecord& f : emulator.faults())
      std::fprintf(stderr, "vibrane-emu: fault: %s\n", f.text.c_str());
    std::fprintf(stderr, "vibrane-emu: last blocks before the stop:\n%s", emulator.recent_blocks_text().c_str());
  }
  if (emulator.fpu_violation()) std::fprintf(stderr, "vibrane-emu: %s\n", emulator.fpu_violation()->c_str());
  if (abnormal) return kExitParked;
  if (stop.reason == emu::StopReason::ModelError || board.error_count()) return kExitModelError;
  return kExitLimit;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (const int status = parse(argc, argv, settings); status >= 0) return status;
  if (settings.self_test) {
    const std::string problem = emu::cpu_self_test();
    if (!problem.empty()) {
      std::fprintf(stderr, "vibrane-emu: self-test failed: %s\n", problem.c_str());
      return kExitUsage;
    }
    std::fprintf(stderr, "vibrane-emu: self-test passed: Cortex-M4 with single-precision FPU\n");
    return 0;
  }
  try {
    return run(settings);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "vibrane-emu: %s\n", e.what());
    return kExitUsage;
  }
}
