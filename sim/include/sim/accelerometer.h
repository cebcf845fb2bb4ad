// The 3-axis accelerometer on I2C1 at 7-bit address 0x6A, as a timed
// device. Register 0x0F reads the identity; 0x10 (CTRL1) sets the output
// data rate in bits 7:4 (output_data_rate.h; 0 powers the outputs down);
// 0x12 (CTRL3) holds BDU (bit 6, block data update) and IF_INC (bit 2,
// register address auto-increment, set from reset); 0x28 to 0x2D hold x,
// y, z as little-endian 16-bit two's complement.
//
// The outputs update once per output period, the first one period after
// the rate was set, and hold the latest update in between (0 before the
// first). With BDU clear an update lands whenever it falls, so the low
// and high byte of an axis read in two transfers can come from two
// updates. With BDU set, reading an axis's low byte freezes that axis's
// two registers until its high byte has been read; updates in between do
// not reach them, and the axis takes the next update after that.
//
// A byte is the register's content when the I2C model asks for it, at
// the end of the byte on the bus (the device loads its shift register at
// the byte's start, nine SCL periods earlier). The model keeps no timer:
// it asks the board's clock when a register is read and fetches only the
// update that the registers then hold.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "sim/board_map.h"
#include "sim/i2c.h"
#include "sim/output_data_rate.h"
#include "sim/signal.h"

namespace sim {

class Board;

class Accelerometer : public I2cDevice {
 public:
  static constexpr uint8_t kAddress = board_map::kAccelerometerAddress;
  static constexpr uint8_t WHO_AM_I = 0x0F, CTRL = 0x10, CTRL3 = 0x12, OUTX_L = 0x28, OUTZ_H = 0x2D;
  static constexpr uint8_t kCtrl3Bdu = 1u << 6, kCtrl3IfInc = 1u << 2, kCtrl3Reset = kCtrl3IfInc;
  static constexpr int64_t kNoUpdate = -1;

  // One byte of the outputs as the master read it.
  struct OutputRead {
    uint64_t time_ps;
    uint8_t reg;  // 0x28..0x2D
    uint8_t value;
    int64_t update;  // the update it belongs to, kNoUpdate before the first
  };

  Accelerometer(Board& board, uint8_t who_am_i, std::unique_ptr<SampleSource> source,
                std::optional<double> recording_hz = std::nullopt);

  uint8_t address() const override { return kAddress; }
  void start(bool read) override;
  bool write(uint8_t byte) override;
  uint8_t read() override;
  void stop() override;

  uint8_t control() const { return ctrl_; }
  bool running() const { return rate_.powered(); }
  odr::Rate rate() const { return rate_; }
  // Board time at which the current rate was set.
  uint64_t start_ps() const { return start_ps_; }
  // Board time of update n of the current rate.
  uint64_t update_time_ps(uint64_t n) const { return start_ps_ + odr::update_offset_ps(n, rate_); }
  // Samples the master began (reads of OUTX_L) and updates that reached
  // the registers.
  uint64_t samples() const { return samples_; }
  uint64_t updates_fetched() const { return fetched_; }
  const Sample& latest() const { return latest_; }
  SampleSource& source() { return *source_; }
  // Called for every output byte read (tests, traces); nothing is kept.
  void on_output_read(std::function<void(const OutputRead&)> observer) { observer_ = std::move(observer); }

 private:
  uint8_t register_value(uint8_t reg);
  void set_control(uint8_t byte);
  void set_ctrl3(uint8_t byte);
  void catch_up();  // the registers as they are now

  Board& board_;
  uint8_t who_am_i_;
  std::unique_ptr<SampleSource> source_;
  std::optional<double> recording_hz_;
  uint8_t pointer_ = 0;
  bool pointer_next_ = false;  // the next written byte is the register address
  uint8_t ctrl_ = 0;
  uint8_t ctrl3_ = kCtrl3Reset;
  odr::Rate rate_{};
  uint64_t start_ps_ = 0;
  uint64_t updates_done_ = 0;  // updates of the current rate up to the last catch-up
  Sample latest_{};
  std::array<uint8_t, 6> out_{};
  std::array<int64_t, 6> out_update_{kNoUpdate, kNoUpdate, kNoUpdate, kNoUpdate, kNoUpdate, kNoUpdate};
  std::array<bool, 3> frozen_{};  // BDU: low byte read, high byte not yet
  uint64_t samples_ = 0;
  uint64_t fetched_ = 0;
  bool ended_ = false;
  std::function<void(const OutputRead&)> observer_;
};

}  // namespace sim
