// The emulator's clock handed to vibrane-sim: from a normal run of the
// firmware image, the core cycles of what the host-native layer charges
// (an iteration of the sampling loop's busy wait, a register access with
// the code around it, a SysTick interrupt) and the board times they lead
// to (the sample period and the buffer period). `vibrane-emu --calibrate
// FILE` writes them as sim/include/sim/board_calibration.h.
#pragma once

#include <cstdint>
#include <string>

#include "emulator.h"

namespace emu {

struct BoardCalibration {
  uint32_t cycles_per_wait_iteration = 0;
  uint32_t cycles_per_access = 0;
  uint32_t cycles_per_tick = 0;
  uint32_t cycles_before_main = 0;  // reset to main's entry: the start-up code
  uint32_t samples_per_buffer = 0;
  uint64_t sample_period_ps = 0;  // mean, within a buffer
  uint64_t buffer_period_ps = 0;  // first sample of a buffer to the first of the next
  uint64_t samples = 0;           // sample reads the figures come from
};

// The watches a calibrating run needs (the busy wait's calls, traced).
void watch_for_calibration(EmuOptions& options);

// The figures of a finished run; throws std::runtime_error naming what the
// run lacks (too few samples for two buffers, no busy wait in the image).
BoardCalibration calibrate(const Emulator& emulator, const sim::Board& board);

// The header vibrane-sim is built with.
std::string calibration_header(const BoardCalibration& c);

}  // namespace emu
