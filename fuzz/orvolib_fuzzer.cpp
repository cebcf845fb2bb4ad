// Fuzzes the anomaly-detection library with arbitrary sequences of init,
// learn and detect on buffers of arbitrary float bit patterns, mixed with
// arbitrary writes to the state record and the library's globals. Aborts
// when a call returns anything but an orvo_state value, when a status or
// similarity breaks the library's rules, when a call changes the
// caller's buffer, or when the host's two feature passes disagree.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "orvo_internal.h"

namespace {

using Buffer = std::array<float, DATA_INPUT_USER * AXIS_NUMBER>;

bool is_state(uint8_t v) {
  switch (v) {
    case ORVO_OK:
    case ORVO_INIT_FCT_NOT_CALLED:
    case ORVO_KNOWLEDGE_BUFFER_ERROR:
    case ORVO_NOT_ENOUGH_CALL_TO_LEARNING:
    case ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE:
    case ORVO_UNKNOWN_ERROR:
    case ORVO_COMPILER_ERROR: return true;
    default: return false;
  }
}

struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Values that sit on the edges of the arithmetic.
constexpr uint32_t kSpecial[] = {
    0x00000000u, 0x80000000u, 0x7FC00000u, 0xFFC00000u, 0x7F800000u, 0xFF800000u, 0x00000001u,
    0x80000001u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x00800000u, 0x4B800000u, 0xCB800000u, 0x3F800000u,
    0x46FFFE00u, 0xC7000000u, 0x7FA00000u, 0x3C23D70Au, 0x42C80000u,
};

float special(uint64_t r) { return from_bits(kSpecial[r % (sizeof kSpecial / sizeof kSpecial[0])]); }

// Fills a buffer in one of several styles, driven by a seed from the input.
void fill(Buffer& b, uint8_t style, uint64_t seed) {
  Random r{seed};
  switch (style % 5) {
    case 0:  // readings as the accelerometer gives them
      for (float& v : b) v = static_cast<float>(static_cast<int16_t>(r.next()));
      break;
    case 1:  // any bit pattern
      for (float& v : b) v = from_bits(static_cast<uint32_t>(r.next()));
      break;
    case 2: {  // a constant with edge values scattered in
      const float c = special(r.next());
      for (float& v : b) v = (r.next() % 16 == 0) ? special(r.next()) : c;
      break;
    }
    case 3:  // few distinct small values: ties everywhere
      for (float& v : b) v = static_cast<float>(static_cast<int>(r.next() % 3) - 1);
      break;
    default: {  // one axis constant, the others readings, one half of an axis NaN
      const std::size_t axis = r.next() % 3;
      for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t sample = i / 3;
        if (i % 3 == axis) {
          b[i] = (sample >= DATA_INPUT_USER / 2) ? from_bits(0x7FC00000u) : 5.0f;
        } else {
          b[i] = static_cast<float>(static_cast<int16_t>(r.next()));
        }
      }
      break;
    }
  }
}

// Writes arbitrary content to one field of the record or one global.
void poke(FuzzedDataProvider& in) {
  detector_state_t& st = detector_state;
  const uint32_t bits = in.ConsumeIntegral<uint32_t>();
  const float f = in.ConsumeBool() ? from_bits(bits) : special(bits);
  const int k = in.ConsumeIntegralInRange<int>(0, ORVO_FEATURE_NUMBER - 1);
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: st.status = static_cast<uint8_t>(bits); break;
    case 1: st.init_done = static_cast<uint8_t>(bits); break;
    case 2: st.learn_count = bits; break;
    case 3: st.score_count = bits; break;
    case 4: st.max_dev_avg = f; break;
    case 5: st.mean_dev_avg = f; break;
    case 6: st.max_dev_weight = f; break;
    case 7: st.mean_dev_weight = f; break;
    case 8: st.limit_gain = f; break;
    case 9: st.max_dev_limit = f; break;
    case 10: st.mean_dev_limit = f; break;
    case 11: st.feature_mean[k] = f; break;
    case 12: st.feature_std[k] = f; break;
    case 13: sensitivity = f; break;
    case 14: last_scale = f; break;
    default: axis_features[k / 2][k % 2] = f; break;
  }
}

#if defined(__SSE2__)
// The host's vector feature pass gives the exact pass's bits, or leaves the
// features and the copy as they were for the exact pass to set.
void check_feature_passes(const Buffer& b) {
  extract_axis_features_exact(b.data());
  float features[AXIS_NUMBER][ORVO_FEATURES_PER_AXIS];
  float scratch[DATA_INPUT_USER];
  std::memcpy(features, axis_features, sizeof features);
  std::memcpy(scratch, axis_scratch, sizeof scratch);
  std::memset(axis_features, 0x5A, sizeof axis_features);
  std::memset(axis_scratch, 0x5A, sizeof axis_scratch);
  if (extract_axis_features_sse2(b.data())) {
    FUZZ_CHECK(std::memcmp(features, axis_features, sizeof features) == 0);
    FUZZ_CHECK(std::memcmp(scratch, axis_scratch, sizeof scratch) == 0);
  } else {
    for (std::size_t i = 0; i < sizeof axis_features; ++i)
      FUZZ_CHECK(reinterpret_cast<const uint8_t*>(axis_features)[i] == 0x5A);
    for (std::size_t i = 0; i < sizeof axis_scratch; ++i)
      FUZZ_CHECK(reinterpret_cast<const uint8_t*>(axis_scratch)[i] == 0x5A);
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The record starts as it might after a warm reset: anything at all.
  std::array<uint8_t, sizeof(detector_state_t)> start{};
  in.ConsumeData(start.data(), start.size());
  std::memcpy(&detector_state, start.data(), start.size());
  sensitivity = 1.0f;
  last_scale = 0.0f;

  Buffer buffer{};
  Buffer copy{};
  int ops = 0;
  while (in.remaining_bytes() > 0 && ops++ < 64) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: {
        const orvo_state r = orvo_anomalydetection_init();
        // The host's fminf is sound, so the self-test passes.
        FUZZ_CHECK(r == ORVO_OK);
        FUZZ_CHECK(detector_state.status == ORVO_OK && detector_state.learn_count == 0 &&
                   detector_state.init_done == 1);
        break;
      }
      case 1: {
        fill(buffer, in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint64_t>());
#if defined(__SSE2__)
        check_feature_passes(buffer);
#endif
        copy = buffer;
        const bool ready = detector_state.init_done == 1;
        const uint32_t n = detector_state.learn_count + 1u;
        const orvo_state r = orvo_anomalydetection_learn(buffer.data());
        FUZZ_CHECK(is_state(r));
        FUZZ_CHECK(std::memcmp(buffer.data(), copy.data(), sizeof buffer) == 0);
        FUZZ_CHECK(r == detector_state.status);
        if (!ready) {
          FUZZ_CHECK(r == ORVO_INIT_FCT_NOT_CALLED);
        } else {
          FUZZ_CHECK(detector_state.learn_count == n);
          FUZZ_CHECK(r == (n > 9u ? ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE : ORVO_NOT_ENOUGH_CALL_TO_LEARNING));
        }
        break;
      }
      case 2: {
        fill(buffer, in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint64_t>());
#if defined(__SSE2__)
        check_feature_passes(buffer);
#endif
        copy = buffer;
        const uint8_t before = detector_state.status;
        const uint32_t count = detector_state.learn_count;
        uint8_t similarity = in.ConsumeIntegral<uint8_t>();
        const orvo_state r = orvo_anomalydetection_detect(buffer.data(), &similarity);
        FUZZ_CHECK(is_state(r));
        FUZZ_CHECK(std::memcmp(buffer.data(), copy.data(), sizeof buffer) == 0);
        FUZZ_CHECK(detector_state.learn_count == count);
        if (r == ORVO_OK) {
          FUZZ_CHECK(similarity <= 100);
          FUZZ_CHECK(detector_state.status == before);
        } else {
          FUZZ_CHECK(similarity == 255);
        }
        if (before == ORVO_KNOWLEDGE_BUFFER_ERROR || before == ORVO_NOT_ENOUGH_CALL_TO_LEARNING ||
            before == ORVO_UNKNOWN_ERROR) {
          FUZZ_CHECK(r == before && detector_state.status == before);
        } else if (count < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING) {
          FUZZ_CHECK(r == ORVO_NOT_ENOUGH_CALL_TO_LEARNING && detector_state.status == r);
        } else {
          FUZZ_CHECK(r == ORVO_OK);
        }
        break;
      }
      default: poke(in); break;
    }
  }
  return 0;
}
