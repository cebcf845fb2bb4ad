// When the firmware reads the accelerometer's output registers, in board
// time after it wrote the control register: the one place that holds these
// figures, used by orvo-replay --as-board (which samples a recording as the
// firmware would store it) and by the signal schedule (which counts the
// firmware's buffers).
//
// Where the figures come from: the I2C trace of a normal run of the image on
// vibrane-emu (`--trace i2c`, the data bytes of register reads 0x28..0x2D
// and the control write), the firmware as built by the firmware preset.
// vibrane-sim charges its waits and accesses with the emulator's cycle
// figures (board_calibration.h), so its sample timing (kHostSim) is the
// emulator's to within a few microseconds; between buffers it lacks the
// library's own time on the core (the library runs natively). Its sample
// period is not constant (SysTick's interrupts fall between the reads, a
// poll ends on its own iteration): these are the means over a run, and
// they vary by about a microsecond from sample to sample.
#pragma once

#include <array>
#include <cstdint>

namespace sim::firmware_sampling {

struct Figures {
  // The control write's data byte to the first sample's first output byte
  // (start-up prints "Hello World !!!" and the first learning line between).
  uint64_t first_read_ps;
  // One sample to the next within a buffer (the six reads, the LED toggle
  // and the busy wait).
  uint64_t sample_period_ps;
  // Byte b (register 0x28 + b) of a sample after its byte 0.
  std::array<uint64_t, 6> byte_offset_ps;
  // The last sample of a buffer to the first of the next, beyond one
  // sample period, not counting the console line printed between: after
  // learning, and after detection.
  uint64_t after_learning_ps;
  uint64_t after_detection_ps;
  // One console byte (115200 baud, 8N1: the transmit blocks for each).
  uint64_t console_byte_ps;
};

// 10 bits at BRR 0x16C: 16 x 22.75 PCLK1 periods per bit at 42 MHz.
inline constexpr uint64_t kConsoleBytePs = 86'666'667;

// The image on the emulated Cortex-M4 (vibrane-emu).
inline constexpr Figures kEmulated{
    3'822'357'000, 4'692'883'332, {0, 394'682'158, 789'366'691, 1'184'052'286, 1'578'736'552, 1'973'419'958},
    121'901'315,   138'003'808,   kConsoleBytePs,
};

// vibrane-sim (the firmware compiled for the host, its waits charged by the
// host layer's figures).
inline constexpr Figures kHostSim{
    3'767'405'000, 4'694'586'109,  {0, 395'383'010, 790'764'876, 1'186'147'352, 1'581'530'544, 1'976'913'060}, 0,
    1'040'171,     kConsoleBytePs,
};

// The firmware's figures when it is not said which tool runs it.
inline constexpr const Figures& kBoard = kEmulated;

// Bytes of the console line printed before the next buffer: a learning line
// before each of the first `learning` buffers, a prediction line after each
// detection (its similarity has `similarity_digits` digits).
inline constexpr uint64_t kLearningLineBytes = 22;  // "Learning process (N)\r\n", N < 10
constexpr uint64_t prediction_line_bytes(uint64_t count, unsigned similarity_digits) {
  uint64_t digits = 1;
  for (uint64_t c = count; c >= 10; c /= 10) ++digits;
  return 38 + digits + similarity_digits;  // "Prediction process (C), similarity (S)\r\n"
}

// The time from buffer k's first read to buffer k + 1's, given the bytes
// printed between them and whether buffer k was learnt.
constexpr uint64_t buffer_period_ps(const Figures& f, bool learnt, uint64_t printed_bytes, uint64_t samples = 256) {
  return samples * f.sample_period_ps + (learnt ? f.after_learning_ps : f.after_detection_ps) +
         printed_bytes * f.console_byte_ps;
}

}  // namespace sim::firmware_sampling
