// vibrane-sim: the firmware's unchanged main, our HAL and the library,
// running natively on the simulated board.
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "console.h"
#include "firmware_state.h"
#include "options.h"
#include "sim/accelerometer.h"
#include "sim/firmware_sampling.h"
#include "sim/exti.h"
#include "sim/gpio.h"
#include "sim/host.h"
#include "sim/i2c.h"
#include "sim/run_watch.h"
#include "sim/run_waveform.h"

// The firmware's main, renamed in the host build, and the system module's
// SystemInit, which the reset handler runs before it (the FPU's access).
extern "C" int vibrane_firmware_main(void);
extern "C" void SystemInit(void);

namespace {

using namespace vibrane_sim;

int run(Settings& settings) {
  FILE* wire = stdout;  // the real standard output, before the firmware's replaces it
  sim::RunWatch watch(settings, wire, "vibrane-sim");
  // The host-native firmware keeps its own pace until both tools share one
  // clock; the schedule's buffers follow it.
  settings.board.accel.firmware = &sim::firmware_sampling::kHostSim;
  sim::Board board(settings.board);
  watch.attach(board);
  sim::apply_run_limits(board, settings);
  sim::RunWaveform waveform(board, settings.vcd);

  bool returned = false;
  {
    // The firmware's static data as start-up leaves it, for a warm reset.
    const FirmwareState start_up;
    board.set_core_resets(true, true);
    std::optional<FirmwareStdout> firmware_stdout(std::in_place);
    std::optional<sim::BoardScope> scope(std::in_place, board);
    for (;;) {
      try {
        SystemInit();
        // The start-up code before main (copying .data, clearing .bss, the
        // C library's set-up) runs on the core too.
        sim::host_spend(sim::calibration::kCyclesBeforeMain);
        vibrane_firmware_main();
        returned = true;
      } catch (const sim::Stop& stop) {
        if (stop.kind == sim::StopKind::WarmReset) {
          // RAM as start-up makes it again (the library's record kept), a
          // fresh C library stream (what it buffered is gone with newlib's
          // state) and a fresh core: thread mode, PRIMASK clear.
          firmware_stdout.reset();
          scope.reset();
          start_up.restore();
          board.warm_reset();
          firmware_stdout.emplace();
          scope.emplace(board);
          continue;
        }
      }
      break;
    }
    firmware_stdout->detach();
    sim::host_sync();
  }
  std::fflush(wire);

  const double t = board.seconds();
  std::fprintf(stderr,
               "vibrane-sim: board time %.6f s (%" PRIu64 " cycles), %" PRIu64 " samples, %" PRIu64
               " bus errors, %" PRIu64 " LED toggles, %" PRIu64 " console lines\n",
               t, board.cycles(), board.accelerometer().samples(), board.i2c1().failed_transfers(),
               board.gpio('A').toggles(5), board.console_lines());
  if (const uint32_t pr = board.exti().pending())
    std::fprintf(stderr, "vibrane-sim: EXTI lines pending 0x%06" PRIX32 " (set by edges, never served)\n", pr);
  if (board.error_count())
    std::fprintf(stderr, "vibrane-sim: %u model error%s reported\n", board.error_count(),
                 board.error_count() == 1 ? "" : "s");
  if (returned) {
    std::fprintf(stderr, "vibrane-sim: the firmware's main returned\n");
    return watch.finish(
        board, {"main returned", "the firmware's main returned", "", waveform.finish("vibrane-sim", sim::kExitParked)});
  }
  const sim::StopState& stop = board.stop_state();
  std::fprintf(stderr, "vibrane-sim: %s\n", stop.text.c_str());
  static constexpr const char* kReasons[] = {"none", "limit", "park", "model error", "warm reset"};
  const int status = waveform.finish(
      "vibrane-sim",
      sim::run_exit_status(stop.kind == sim::StopKind::Park, stop.kind == sim::StopKind::ModelError, board));
  return watch.finish(board, {kReasons[static_cast<int>(stop.kind)], stop.text, "", status});
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (const int status = parse(argc, argv, settings); status >= 0) return status;
  return sim::run_reporting_errors("vibrane-sim", [&settings] { return run(settings); });
}
