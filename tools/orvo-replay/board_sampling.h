// The samples the firmware stores from a recording on the board: the
// accelerometer updates its outputs at the rate the firmware sets (control
// 0x50, 208 Hz), the first one period after configuration, and the
// firmware reads the six output bytes one transfer at a time at the times
// of its sampling loop (sim/include/sim/firmware_sampling.h). So a sample
// may repeat the one before, read 0 before the first update, or join the
// low and high byte of an axis from two updates, as it does on the board.
//
// The recording is the sensor's own output stream (one record per output
// period) or, with a recording rate, the machine's motion recorded at that
// rate, of which each update takes the latest record at or before its time
// (sim/include/sim/output_data_rate.h, the same rules as the simulated
// accelerometer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recording.h"
#include "sim/firmware_sampling.h"
#include "sim/output_data_rate.h"

namespace replay {

class BoardSampling {
 public:
  static constexpr uint8_t kFirmwareControl = 0x50;  // what the firmware writes to register 0x10

  BoardSampling(const sim::firmware_sampling::Figures& figures, std::optional<double> recording_hz,
                unsigned learning_buffers);

  enum class Result { sample, end, error };
  // The next sample the firmware stores, its line that of the record its
  // x low byte came from (0 before the first update).
  Result next(recording::Reader& reader, recording::Sample& out);
  // The buffer just completed was learnt, or detected with this similarity:
  // the console line printed before the next buffer sets when it starts.
  void buffer_done(bool learnt, uint8_t similarity);

  // Board time of byte b of sample i of the current buffer, since the
  // control write.
  uint64_t read_time_ps(uint64_t sample, unsigned byte) const;

 private:
  // Record j of the recording, read on to it; false at the end or an error.
  bool record(recording::Reader& reader, uint64_t j, Result& why);

  sim::firmware_sampling::Figures figures_;
  sim::odr::Rate rate_;
  std::optional<double> recording_hz_;
  unsigned learning_buffers_;
  uint64_t buffer_ = 0;       // buffers completed
  uint64_t buffer_start_ps_;  // first read of the current buffer
  uint64_t sample_ = 0;       // samples of the current buffer taken
  uint64_t detections_ = 0;
  recording::Sample latest_{};  // record read_ - 1
  uint64_t read_ = 0;
};

}  // namespace replay
