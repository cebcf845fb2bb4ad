// The emulated board's clock for the host-native one: measured by
// `vibrane-emu --calibrate` on a normal run of the firmware image, the
// Cortex-M4's cycles at 84 MHz with two flash wait states and the ART
// accelerator on. Written by scripts/calibrate.sh; a test checks that it
// matches the image.
#pragma once

#include <cstdint>

namespace sim::calibration {

// Thread cycles of one iteration of the sampling loop's busy wait (my_wait).
inline constexpr uint32_t kCyclesPerWaitIteration = 15;
// Thread cycles of the rest of the firmware per register access.
inline constexpr uint32_t kCyclesPerAccess = 23;
// Cycles of one SysTick interrupt: entry, handler, return.
inline constexpr uint32_t kCyclesPerTick = 34;
// Cycles from reset to main's entry (the start-up code, at 16 MHz).
inline constexpr uint32_t kCyclesBeforeMain = 4601;

// The sampling loop as the board runs it: samples per buffer, the mean
// time from one sample read to the next within a buffer, and from the
// first sample of a buffer to the first of the next (the library's call
// and the console line between two buffers included), in picoseconds.
inline constexpr uint32_t kSamplesPerBuffer = 256;
inline constexpr uint64_t kSamplePeriodPs = 4692812838;
inline constexpr uint64_t kBufferPeriodPs = 1203385071429;

}  // namespace sim::calibration
