// orvo-demo-recording: writes a deterministic recording of a machine that
// runs healthy and then turns unbalanced, as CSV of raw readings x, y, z
// (header line first): learning buffers and healthy buffers of the same
// motion, then buffers whose once-per-turn vibration grows step by step.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "command_line.h"

namespace {

constexpr int kBufferSamples = 256;

// splitmix64: a small generator whose sequence is the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Sum of three draws from -3..3: a narrow, bell-like noise.
  int noise() {
    int sum = 0;
    for (int i = 0; i < 3; ++i) sum += static_cast<int>(next() % 7) - 3;
    return sum;
  }
};

void append_int(std::string& out, long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a deterministic demo recording: a healthy machine turning unbalanced."};
  unsigned learn = 10;
  unsigned healthy = 20;
  unsigned unbalanced = 20;
  std::uint64_t seed = 1;
  std::string output = "-";
  app.add_option("--learn", learn, "Buffers of healthy motion to learn from (default 10)");
  app.add_option("--healthy", healthy, "Further healthy buffers (default 20)");
  app.add_option("--unbalanced", unbalanced, "Buffers with a growing unbalance (default 20)");
  app.add_option("--seed", seed, "Seed of the noise (default 1)");
  app.add_option("-o,--output", output, "Output file; '-' (default) writes standard output");
  vibrane::add_version_flag(app, "orvo-demo-recording");
  if (auto status = vibrane::parse_command_line(app, argc, argv, "orvo-demo-recording")) return *status;

  std::FILE* f = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "orvo-demo-recording: error: cannot create %s\n", output.c_str());
    return 1;
  }

  Random rng{seed};
  // One turn every 25.3 samples, so the peaks fall on different samples
  // from buffer to buffer, as on a real machine.
  const double turn = 2.0 * 3.14159265358979323846 / 25.3;
  const std::uint64_t normal = static_cast<std::uint64_t>(learn) + healthy;
  const std::uint64_t total = normal + unbalanced;
  std::string out = "x,y,z\n";
  bool ok = true;
  for (std::uint64_t b = 0; b < total && ok; ++b) {
    // The unbalance grows in even steps up to 1.5 times the healthy
    // amplitude in the last buffer.
    double gain = 1.0;
    if (b >= normal) gain = 1.0 + 0.5 * static_cast<double>(b - normal + 1) / unbalanced;
    for (int j = 0; j < kBufferSamples; ++j) {
      const double phase = turn * static_cast<double>(b * kBufferSamples + static_cast<std::uint64_t>(j));
      const double x = 12.0 + 40.0 * gain * std::sin(phase);
      const double y = -30.0 + 40.0 * gain * std::cos(phase);
      const double z = 256.0 + 6.0 * std::sin(2.0 * phase) + 4.0 * (gain - 1.0) * std::sin(phase);
      append_int(out, std::lround(x) + rng.noise());
      out += ',';
      append_int(out, std::lround(y) + rng.noise());
      out += ',';
      append_int(out, std::lround(z) + rng.noise());
      out += '\n';
    }
    if (out.size() > (1u << 20)) {
      ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
      out.clear();
    }
  }
  ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
  if (!ok) {
    std::fprintf(stderr, "orvo-demo-recording: error: cannot write %s\n", output.c_str());
    if (f != stdout) std::remove(output.c_str());
    return 1;
  }
  return 0;
}
