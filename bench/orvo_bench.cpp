// Nanoseconds per learn call and per detect call of the anomaly-detection
// library on the host. Goal: a detect call well under a microsecond.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Orvolib.h"

namespace {

using Buffer = std::array<float, DATA_INPUT_USER * AXIS_NUMBER>;

// Sixteen buffers of whole-number readings that differ from one another, so
// that the minima and peaks move as they do on a running machine.
std::vector<Buffer> buffers() {
  std::vector<Buffer> set(16);
  std::uint32_t r = 12345;
  for (Buffer& b : set) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      r = r * 1103515245u + 12345u;
      const int noise = static_cast<int>((r >> 16) % 41) - 20;
      const int base = (i % 3 == 2) ? 256 : (i % 3 == 1 ? -30 : 12);
      b[i] = static_cast<float>(base + noise);
    }
  }
  return set;
}

void BM_Learn(benchmark::State& state) {
  std::vector<Buffer> set = buffers();
  orvo_anomalydetection_init();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvo_anomalydetection_learn(set[k].data()));
    k = (k + 1) & 15;
  }
}
BENCHMARK(BM_Learn);

void BM_Detect(benchmark::State& state) {
  std::vector<Buffer> set = buffers();
  orvo_anomalydetection_init();
  for (std::size_t i = 0; i < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING; ++i) {
    orvo_anomalydetection_learn(set[i].data());
  }
  std::size_t k = 0;
  std::uint8_t similarity = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvo_anomalydetection_detect(set[k].data(), &similarity));
    benchmark::DoNotOptimize(similarity);
    k = (k + 1) & 15;
  }
}
BENCHMARK(BM_Detect);

}  // namespace

BENCHMARK_MAIN();
