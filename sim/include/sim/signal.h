// What the accelerometer measures: the built-in machine vibration
// generator, a function of board time, or a recording (the sensor's own
// output stream, or the machine's motion recorded at a rate of its own).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware_sampling.h"

namespace sim {

using Sample = std::array<int16_t, 3>;

// A schedule of named signals, "healthy:20,unbalanced": healthy for 20 of
// the firmware's buffers of 256 samples (their board time from
// firmware_sampling.h), then unbalanced for good; "healthy:12.5s" counts
// board seconds instead.
struct SignalPhase {
  std::string signal;
  std::optional<uint64_t> buffers;  // nothing (and no seconds): until the end
  std::optional<double> seconds;    // the phase's length in board seconds
};

// Names the generator knows: healthy, unbalanced, misaligned, off.
const std::vector<std::string>& signal_names();
// Throws std::invalid_argument naming the bad part.
std::vector<SignalPhase> parse_schedule(const std::string& text);

struct AccelerometerOptions {
  uint8_t who_am_i = 0x22;
  std::string signal = "healthy";
  uint64_t seed = 1;
  std::string recording;  // a CSV file instead of the generator
  std::optional<double> scale;
  std::vector<std::string> columns;
  std::vector<std::string> where;  // "COLUMN=VALUE" filters of the recording's lines
  uint64_t skip = 0;               // samples of the recording dropped first
  // The rate the recording was made at: the machine's motion, which the
  // sensor samples at its own rate. Nothing: the recording is the
  // sensor's own output stream, one record per output period.
  std::optional<double> recording_hz;
  // The firmware's sampling times, for a schedule that counts buffers.
  const firmware_sampling::Figures* firmware = &firmware_sampling::kBoard;
};

// One update of the sensor's outputs.
struct Update {
  uint64_t n = 0;               // 0: the first after the rate was set
  uint64_t time_ps = 0;         // board time
  uint64_t since_start_ps = 0;  // since the rate was set
  double odr_hz = 0;            // the output data rate
  uint64_t record = 0;          // the record a recording gives this update
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // What the sensor measures at an update, or nothing after the end
  // (recordings only). Updates come in rising order; a source may skip
  // the records between two of them.
  virtual std::optional<Sample> at(const Update& update) = 0;
  // What the source is ("healthy:20,unbalanced seed 1", a file name).
  virtual std::string describe() const = 0;
};

// Machine vibration as a function of board time: gravity offset, the
// rotation tone (kRotationHz) and its second harmonic, and noise from an
// integer hash of the seed and the time. Deterministic; the same time
// gives the same sample whatever was asked before.
class SignalGenerator : public SampleSource {
 public:
  static constexpr double kRotationHz = 25.0;

  SignalGenerator(std::vector<SignalPhase> schedule, uint64_t seed,
                  const firmware_sampling::Figures& firmware = firmware_sampling::kBoard);
  std::optional<Sample> at(const Update& update) override;
  std::string describe() const override;
  // The machine at `since_start_ps` after the sensor's rate was set (the
  // schedule counts from there), at board time `time_ps`.
  Sample sample(uint64_t time_ps, uint64_t since_start_ps) const;
  // The signal at `since_start_ps`.
  const std::string& signal_at(uint64_t since_start_ps) const;

 private:
  std::vector<SignalPhase> schedule_;
  std::vector<uint64_t> ends_ps_;  // end of each phase with a length, since the start
  uint64_t seed_;
};

// Throws std::runtime_error with a one-line message when the file or the
// options are bad.
std::unique_ptr<SampleSource> make_sample_source(const AccelerometerOptions& options);

}  // namespace sim
