// vibrane-emu: the firmware image on an emulated Cortex-M4F against the
// simulated board.
#include <chrono>
#include <cstdio>

#include "emulator.h"
#include "options.h"
#include "sim/run_waveform.h"

namespace {

using namespace emu_tool;

int run(Settings& s) {
  const elf::ElfImage image = elf::ElfImage::load(s.image);
  FILE* wire = stdout;
  sim::route_console(s, wire);
  sim::Board board(s.board);
  s.emu.time_limit_ps = sim::apply_run_limits(board, s);
  sim::RunWaveform waveform(board, s.vcd);
  emu::Emulator emulator(image, board, s.emu);

  const auto t0 = std::chrono::steady_clock::now();
  const emu::StopInfo& stop = emulator.run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fflush(wire);

  std::fputs(emu::run_report(emulator, board, wall, !s.quiet).c_str(), stderr);
  return waveform.finish("vibrane-emu", sim::run_exit_status(emu::stopped_for_good(stop.reason),
                                                             stop.reason == emu::StopReason::ModelError, board));
}

int self_test() {
  const std::string problem = emu::cpu_self_test();
  if (!problem.empty()) {
    std::fprintf(stderr, "vibrane-emu: self-test failed: %s\n", problem.c_str());
    return sim::kExitUsage;
  }
  std::fprintf(stderr, "vibrane-emu: self-test passed: Cortex-M4 with single-precision FPU\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (const int status = parse(argc, argv, settings); status >= 0) return status;
  if (settings.self_test) return self_test();
  return sim::run_reporting_errors("vibrane-emu", [&settings] { return run(settings); });
}
