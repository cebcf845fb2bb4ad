#include "sim/signal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "escape.h"
#include "recording.h"
#include "sim/firmware_sampling.h"

namespace sim {

namespace {

constexpr uint64_t kLearningBuffers = 10;  // the firmware's LEARNING_ITERATIONS

// One axis of a signal: offset, the rotation tone (1x) and its second
// harmonic (2x), in LSB (16384 LSB per g), and the noise's standard deviation.
struct Axis {
  double offset, one_x, two_x, noise, phase;
};
struct Signal {
  const char* name;
  Axis axis[3];
};

constexpr Signal kSignals[] = {
    {"healthy", {{150, 600, 150, 120, 0.0}, {-80, 500, 120, 120, 1.571}, {16384, 250, 60, 150, 0.6}}},
    {"unbalanced", {{150, 3000, 150, 120, 0.0}, {-80, 2600, 120, 120, 1.571}, {16384, 1300, 60, 150, 0.6}}},
    {"misaligned", {{150, 700, 1800, 120, 0.0}, {-80, 550, 1400, 120, 1.571}, {16384, 300, 1500, 150, 0.6}}},
    {"off", {{150, 0, 0, 20, 0.0}, {-80, 0, 0, 20, 0.0}, {16384, 0, 0, 20, 0.0}}},
};

const Signal* find_signal(std::string_view name) {
  for (const auto& s : kSignals)
    if (name == s.name) return &s;
  return nullptr;
}

std::string known_signals() {
  std::string out;
  for (const auto& s : kSignals) out += std::string(out.empty() ? "" : ", ") + s.name;
  return out;
}

uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class RecordingSource : public SampleSource {
 public:
  // The first record is read at once: a recording that yields none (a
  // header-only file, a --where that matches nothing, --skip past the end)
  // is a bad input, not a run that ends after 0 samples.
  RecordingSource(recording::Reader reader, std::string path) : reader_(std::move(reader)), path_(std::move(path)) {
    recording::Sample s;
    const recording::Status first = reader_.next(s);
    if (first == recording::Status::end)
      throw std::runtime_error("recording " + text::escaped(path_) + " yields no sample (" +
                               std::to_string(reader_.lines_read()) +
                               " lines read; look at its header, --where and --skip)");
    if (first == recording::Status::sample) {
      latest_ = Sample{s.xyz[0], s.xyz[1], s.xyz[2]};
      have_ = true;
      read_ = 1;
    }
    first_error_ = first == recording::Status::error;
  }
  // Reads on to the update's record; the records between two updates are
  // read and dropped, so memory stays bounded.
  std::optional<Sample> at(const Update& update) override {
    if (first_error_) throw std::runtime_error("recording " + recording::describe(reader_.error(), reader_.name()));
    while (!ended_ && (!have_ || read_ <= update.record)) {
      recording::Sample s;
      switch (reader_.next(s)) {
        case recording::Status::sample:
          latest_ = Sample{s.xyz[0], s.xyz[1], s.xyz[2]};
          have_ = true;
          ++read_;
          continue;
        case recording::Status::end: ended_ = true; continue;
        case recording::Status::error: break;
      }
      throw std::runtime_error("recording " + recording::describe(reader_.error(), reader_.name()));
    }
    if (!have_ || read_ != update.record + 1) return std::nullopt;
    return latest_;
  }
  std::string describe() const override { return "recording " + path_; }

 private:
  recording::Reader reader_;
  std::string path_;
  Sample latest_{};
  uint64_t read_ = 0;  // records read; latest_ is record read_ - 1
  bool have_ = false;
  bool ended_ = false;
  bool first_error_ = false;
};

}  // namespace

const std::vector<std::string>& signal_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& s : kSignals) v.emplace_back(s.name);
    return v;
  }();
  return names;
}

std::vector<SignalPhase> parse_schedule(const std::string& text) {
  std::vector<SignalPhase> out;
  std::string_view rest = text;
  uint64_t scheduled = 0;  // buffers of the phases so far
  if (rest.empty()) throw std::invalid_argument("bad signal '': empty (known: " + known_signals() + ")");
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    const std::size_t colon = part.find(':');
    SignalPhase phase;
    phase.signal = std::string(part.substr(0, colon));
    if (!find_signal(phase.signal))
      throw std::invalid_argument("bad signal '" + text::escaped(text) + "': unknown signal '" +
                                  text::escaped(phase.signal) + "' (known: " + known_signals() + ")");
    if (colon != std::string_view::npos && part.size() > colon + 1 && part.back() == 's') {
      const std::string_view n = part.substr(colon + 1, part.size() - colon - 2);
      double seconds = 0;
      auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), seconds, std::chars_format::fixed);
      if (n.empty() || ec != std::errc() || p != n.data() + n.size() || !(seconds > 0) || seconds > 1e6)
        throw std::invalid_argument("bad signal '" + text::escaped(text) + "': '" + text::escaped(std::string(n)) +
                                    "' is not a number of board seconds (above 0, at most 1e6)");
      phase.seconds = seconds;
    } else if (colon != std::string_view::npos) {
      const std::string_view n = part.substr(colon + 1);
      uint64_t buffers = 0;
      auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), buffers);
      if (n.empty() || ec != std::errc() || p != n.data() + n.size() || buffers == 0)
        throw std::invalid_argument("bad signal '" + text::escaped(text) + "': '" + std::string(n) +
                                    "' is not a count of buffers (1 or more)");
      // Samples are counted in 64 bits: buffers x 256 of every phase
      // together must fit.
      constexpr uint64_t kMaxBuffers = UINT64_MAX / 256;
      if (buffers > kMaxBuffers - scheduled)
        throw std::invalid_argument("bad signal '" + text::escaped(text) + "': " + std::string(n) +
                                    " buffers overflow the sample count (the phases' buffers add up to at most " +
                                    std::to_string(kMaxBuffers) + ")");
      scheduled += buffers;
      phase.buffers = buffers;
    }
    if (!out.empty() && !out.back().buffers && !out.back().seconds)
      throw std::invalid_argument("bad signal '" + text::escaped(text) +
                                  "': only the last signal may go on without a count");
    if (!out.empty() && ((phase.seconds && out.back().buffers) || (phase.buffers && out.back().seconds)))
      throw std::invalid_argument("bad signal '" + text::escaped(text) +
                                  "': give every phase's length in the same unit (buffers, or seconds as 2.5s)");
    out.push_back(phase);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return out;
}

SignalGenerator::SignalGenerator(std::vector<SignalPhase> schedule, uint64_t seed,
                                 const firmware_sampling::Figures& firmware)
    : schedule_(std::move(schedule)), seed_(seed) {
  if (schedule_.empty()) throw std::invalid_argument("empty signal schedule");
  // Phase ends in board time since the sensor's start. A count of buffers
  // ends at the start of the firmware's buffer of that number, less half
  // the shortest gap between two buffers, so that the change falls between
  // buffers (each prediction line taken with a three-digit similarity).
  namespace fw = firmware_sampling;
  const fw::Figures& f = firmware;
  uint64_t end = 0, buffer = 0, buffer_start = f.first_read_ps;
  for (const auto& p : schedule_) {
    if (p.seconds) {
      end += static_cast<uint64_t>(*p.seconds * 1e12 + 0.5);
    } else if (p.buffers) {
      for (const uint64_t last = buffer + *p.buffers; buffer < last; ++buffer) {
        const bool learnt = buffer < kLearningBuffers;
        const uint64_t printed = learnt ? (buffer + 1 < kLearningBuffers ? fw::kLearningLineBytes : 0)
                                        : fw::prediction_line_bytes(buffer - kLearningBuffers, 3);
        buffer_start += fw::buffer_period_ps(f, learnt, printed);
      }
      end = buffer_start - std::min(f.after_learning_ps, f.after_detection_ps) / 2;
    } else {
      break;
    }
    ends_ps_.push_back(end);
  }
}

const std::string& SignalGenerator::signal_at(uint64_t since_start_ps) const {
  for (std::size_t i = 0; i < ends_ps_.size(); ++i)
    if (since_start_ps < ends_ps_[i]) return schedule_[i].signal;
  return schedule_[std::min(ends_ps_.size(), schedule_.size() - 1)].signal;  // the last phase goes on
}

Sample SignalGenerator::sample(uint64_t time_ps, uint64_t since_start_ps) const {
  const Signal* s = find_signal(signal_at(since_start_ps));
  // The phase of the rotation from whole picoseconds of one turn, so that
  // the angle stays exact however long the run.
  constexpr auto kTurnPs = static_cast<uint64_t>(1e12 / kRotationHz);
  const double turn = static_cast<double>(time_ps % kTurnPs) / static_cast<double>(kTurnPs);
  const double angle = 2.0 * std::numbers::pi * turn;
  // The noise of this instant: a PRNG stream seeded from the seed and the
  // time, the sum of twelve uniform 16-bit values, centred: close to a
  // standard normal distribution, from integer arithmetic only.
  uint64_t state = seed_ ^ (time_ps * 0xD6E8FEB86659FD93ull);
  auto gaussian = [&state] {
    int64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t r = splitmix(state);
      for (int k = 0; k < 4; ++k) sum += static_cast<int64_t>((r >> (16 * k)) & 0xFFFFu);
    }
    return static_cast<double>(sum - 12 * 32768) / 65536.0;
  };
  Sample out{};
  for (std::size_t a = 0; a < 3; ++a) {
    const Axis& ax = s->axis[a];
    const double v = ax.offset + ax.one_x * std::sin(angle + ax.phase) + ax.two_x * std::sin(2.0 * angle + ax.phase) +
                     ax.noise * gaussian();
    const double r = std::nearbyint(v);
    out[a] = static_cast<int16_t>(r > 32767.0 ? 32767.0 : (r < -32768.0 ? -32768.0 : r));
  }
  return out;
}

std::optional<Sample> SignalGenerator::at(const Update& update) {
  return sample(update.time_ps, update.since_start_ps);
}

std::string SignalGenerator::describe() const {
  std::string out;
  for (const auto& p : schedule_) {
    if (!out.empty()) out += ',';
    out += p.signal;
    if (p.buffers) {
      out += ':';
      out += std::to_string(*p.buffers);
    }
    if (p.seconds) {
      char text[32];
      std::snprintf(text, sizeof text, ":%gs", *p.seconds);
      out += text;
    }
  }
  return out + " (seed " + std::to_string(seed_) + ")";
}

std::unique_ptr<SampleSource> make_sample_source(const AccelerometerOptions& options) {
  if (options.recording.empty())
    return std::make_unique<SignalGenerator>(parse_schedule(options.signal), options.seed, *options.firmware);
  recording::Options ro;
  ro.columns = options.columns;
  ro.scale = options.scale;
  ro.where = options.where;
  ro.skip = options.skip;
  if (auto err = recording::check(ro)) throw std::runtime_error(recording::describe(*err, options.recording));
  auto opened = recording::Reader::open(options.recording, ro);
  if (auto* err = std::get_if<recording::Error>(&opened))
    throw std::runtime_error(recording::describe(*err, options.recording));
  if (options.recording_hz && !(std::isfinite(*options.recording_hz) && *options.recording_hz > 0))
    throw std::runtime_error("the recording rate must be a number of hertz above 0");
  return std::make_unique<RecordingSource>(std::move(std::get<recording::Reader>(opened)), options.recording);
}

}  // namespace sim
