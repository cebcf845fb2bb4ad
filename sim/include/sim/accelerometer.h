// The 3-axis accelerometer on I2C1 at 7-bit address 0x6A. Register 0x0F
// reads the identity, 0x10 is the control register (an output data rate in
// bits 7:4 starts the outputs; before that they read 0), 0x28 to 0x2D hold
// x, y, z as little-endian 16-bit two's complement, and reading 0x28
// latches the next sample from the source. The register address
// auto-increments within a transfer.
#pragma once

#include <array>
#include <memory>

#include "sim/board_map.h"
#include "sim/i2c.h"
#include "sim/signal.h"

namespace sim {

class Board;

class Accelerometer : public I2cDevice {
 public:
  static constexpr uint8_t kAddress = board_map::kAccelerometerAddress;
  static constexpr uint8_t WHO_AM_I = 0x0F, CTRL = 0x10, OUTX_L = 0x28, OUTZ_H = 0x2D;

  Accelerometer(Board& board, uint8_t who_am_i, std::unique_ptr<SampleSource> source);

  uint8_t address() const override { return kAddress; }
  void start(bool read) override;
  bool write(uint8_t byte) override;
  uint8_t read() override;
  void stop() override;

  uint8_t control() const { return ctrl_; }
  bool running() const { return (ctrl_ & 0xF0u) != 0; }
  uint64_t samples() const { return samples_; }
  const Sample& latest() const { return latest_; }
  SampleSource& source() { return *source_; }

 private:
  uint8_t register_value(uint8_t reg);
  void latch();

  Board& board_;
  uint8_t who_am_i_;
  std::unique_ptr<SampleSource> source_;
  uint8_t pointer_ = 0;
  bool pointer_next_ = false;  // the next written byte is the register address
  uint8_t ctrl_ = 0;
  Sample latest_{};
  std::array<uint8_t, 6> out_{};
  uint64_t samples_ = 0;
  bool ended_ = false;
};

}  // namespace sim
