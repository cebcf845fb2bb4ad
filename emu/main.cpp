// vibrane-emu: the firmware image on an emulated Cortex-M4F against the
// simulated board.
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "emulator.h"
#include "hex.h"
#include "options.h"
#include "sim/run_watch.h"
#include "sim/run_waveform.h"

namespace {

using namespace emu_tool;

int run(Settings& s) {
  const elf::ElfImage image = elf::ElfImage::load(s.image);
  // The endless stops, the fault handlers, main's return and the stack
  // and heap figures are all found by name: without a symbol table a run
  // would report wrong figures and never see the firmware stop.
  if (image.symbols().empty())
    throw std::runtime_error(s.image +
                             ": the image has no symbol table (stripped, or cut after its segments); give the image "
                             "as linked");
  sim::RunWatch watch(s, stdout, "vibrane-emu");
  sim::Board board(s.board);
  watch.attach(board);
  s.emu.time_limit_ps = sim::apply_run_limits(board, s);
  sim::RunWaveform waveform(board, s.vcd);
  emu::Emulator emulator(image, board, s.emu);

  const auto t0 = std::chrono::steady_clock::now();
  const emu::StopInfo& stop = emulator.run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fflush(stdout);

  std::fputs(emu::run_report(emulator, board, wall, !s.quiet).c_str(), stderr);
  int status =
      sim::run_exit_status(emu::stopped_for_good(stop.reason), stop.reason == emu::StopReason::ModelError, board);
  if (stop.reason == emu::StopReason::FaultStorm) status = vibrane::kExitFaultStorm;
  status = waveform.finish("vibrane-emu", status);
  return watch.finish(board,
                      {emu::stop_reason_name(stop.reason), stop.text, text::hex(stop.pc) + " " + stop.where, status});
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
