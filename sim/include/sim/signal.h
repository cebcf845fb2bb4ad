// Where the accelerometer's samples come from: the built-in machine
// vibration generator or a recording.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Sample = std::array<int16_t, 3>;

// A schedule of named signals, "healthy:20,unbalanced": healthy for 20
// buffers of 256 samples, then unbalanced for good.
struct SignalPhase {
  std::string signal;
  std::optional<uint64_t> buffers;  // nothing: until the end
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
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The next sample, or nothing at the end (recordings only).
  virtual std::optional<Sample> next() = 0;
  // What the source is ("healthy:20,unbalanced seed 1", a file name).
  virtual std::string describe() const = 0;
};

// Machine vibration: gravity offset, the rotation tone and its harmonics,
// and noise from an integer PRNG seeded with `seed`. Deterministic.
class SignalGenerator : public SampleSource {
 public:
  SignalGenerator(std::vector<SignalPhase> schedule, uint64_t seed);
  std::optional<Sample> next() override;
  std::string describe() const override;
  // The signal that the next sample will come from.
  const std::string& current_signal() const;

 private:
  uint64_t random();
  double gaussian();
  std::vector<SignalPhase> schedule_;
  uint64_t seed_;
  uint64_t state_;
  uint64_t index_ = 0;  // samples produced
};

// Throws std::runtime_error with a one-line message when the file or the
// options are bad.
std::unique_ptr<SampleSource> make_sample_source(const AccelerometerOptions& options);

}  // namespace sim
