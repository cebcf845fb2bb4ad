#include "sim/signal.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "escape.h"
#include "recording.h"

namespace sim {

namespace {

constexpr uint64_t kBufferSamples = 256;

// One axis of a signal: offset, the rotation tone (1x) and its second
// harmonic (2x), in LSB (16384 LSB per g), and the noise's standard deviation.
struct Axis {
  double offset, one_x, two_x, noise, phase;
};
struct Signal {
  const char* name;
  Axis axis[3];
};

// The rotation frequency in cycles per sample (about 25 Hz at the
// firmware's sample rate of about 270 Hz).
constexpr double kRotation = 0.0917;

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
  // The first sample is read at once: a recording that yields none (a
  // header-only file, a --where that matches nothing, --skip past the end)
  // is a bad input, not a run that ends after 0 samples.
  RecordingSource(recording::Reader reader, std::string path) : reader_(std::move(reader)), path_(std::move(path)) {
    recording::Sample s;
    const recording::Status first = reader_.next(s);
    if (first == recording::Status::end)
      throw std::runtime_error("recording " + text::escaped(path_) + " yields no sample (" +
                               std::to_string(reader_.lines_read()) +
                               " lines read; look at its header, --where and --skip)");
    if (first == recording::Status::sample) first_ = Sample{s.xyz[0], s.xyz[1], s.xyz[2]};
    first_error_ = first == recording::Status::error;
  }
  std::optional<Sample> next() override {
    if (first_) return std::exchange(first_, std::nullopt);
    if (first_error_) throw std::runtime_error("recording " + recording::describe(reader_.error(), reader_.name()));
    recording::Sample s;
    switch (reader_.next(s)) {
      case recording::Status::sample: return Sample{s.xyz[0], s.xyz[1], s.xyz[2]};
      case recording::Status::end: return std::nullopt;
      case recording::Status::error: break;
    }
    throw std::runtime_error("recording " + recording::describe(reader_.error(), reader_.name()));
  }
  std::string describe() const override { return "recording " + path_; }

 private:
  recording::Reader reader_;
  std::string path_;
  std::optional<Sample> first_;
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
    if (colon != std::string_view::npos) {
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
    if (!out.empty() && !out.back().buffers)
      throw std::invalid_argument("bad signal '" + text::escaped(text) +
                                  "': only the last signal may go on without a count");
    out.push_back(phase);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return out;
}

SignalGenerator::SignalGenerator(std::vector<SignalPhase> schedule, uint64_t seed)
    : schedule_(std::move(schedule)), seed_(seed), state_(seed) {
  if (schedule_.empty()) throw std::invalid_argument("empty signal schedule");
}

uint64_t SignalGenerator::random() { return splitmix(state_); }

double SignalGenerator::gaussian() {
  // The sum of twelve uniform 16-bit values, centred: close to a standard
  // normal distribution, from integer arithmetic only.
  int64_t sum = 0;
  for (int i = 0; i < 3; ++i) {
    const uint64_t r = random();
    for (int k = 0; k < 4; ++k) sum += static_cast<int64_t>((r >> (16 * k)) & 0xFFFFu);
  }
  return static_cast<double>(sum - 12 * 32768) / 65536.0;
}

const std::string& SignalGenerator::current_signal() const {
  uint64_t start = 0;
  for (const auto& p : schedule_) {
    if (!p.buffers) return p.signal;
    start += *p.buffers * kBufferSamples;
    if (index_ < start) return p.signal;
  }
  return schedule_.back().signal;  // the last phase goes on
}

std::optional<Sample> SignalGenerator::next() {
  const Signal* s = find_signal(current_signal());
  const double t = static_cast<double>(index_);
  const double angle = 2.0 * std::numbers::pi * kRotation * t;
  Sample out{};
  for (std::size_t a = 0; a < 3; ++a) {
    const Axis& ax = s->axis[a];
    const double v = ax.offset + ax.one_x * std::sin(angle + ax.phase) + ax.two_x * std::sin(2.0 * angle + ax.phase) +
                     ax.noise * gaussian();
    const double r = std::nearbyint(v);
    out[a] = static_cast<int16_t>(r > 32767.0 ? 32767.0 : (r < -32768.0 ? -32768.0 : r));
  }
  ++index_;
  return out;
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
  }
  return out + " (seed " + std::to_string(seed_) + ")";
}

std::unique_ptr<SampleSource> make_sample_source(const AccelerometerOptions& options) {
  if (options.recording.empty()) return std::make_unique<SignalGenerator>(parse_schedule(options.signal), options.seed);
  recording::Options ro;
  ro.columns = options.columns;
  ro.scale = options.scale;
  ro.where = options.where;
  ro.skip = options.skip;
  if (auto err = recording::check(ro)) throw std::runtime_error(recording::describe(*err, options.recording));
  auto opened = recording::Reader::open(options.recording, ro);
  if (auto* err = std::get_if<recording::Error>(&opened))
    throw std::runtime_error(recording::describe(*err, options.recording));
  return std::make_unique<RecordingSource>(std::move(std::get<recording::Reader>(opened)), options.recording);
}

}  // namespace sim
