// Buffers and record access shared by the library's tests.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "orvo_internal.h"

namespace orvo_test {

using Buffer = std::array<float, DATA_INPUT_USER * AXIS_NUMBER>;

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// A buffer whose axis a, sample j holds f(a, j).
inline Buffer make_buffer(const std::function<float(int, int)>& f) {
  Buffer b{};
  for (int j = 0; j < DATA_INPUT_USER; ++j)
    for (int a = 0; a < AXIS_NUMBER; ++a) b[static_cast<size_t>(AXIS_NUMBER * j + a)] = f(a, j);
  return b;
}

inline Buffer constant_buffer(float x, float y, float z) {
  return make_buffer([=](int a, int) { return a == 0 ? x : a == 1 ? y : z; });
}

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// Puts the record into an indeterminate-looking state, as after power-up.
inline void scramble_record() { std::memset(&detector_state, 0xA5, sizeof detector_state); }

inline std::array<float, 6> features() {
  std::array<float, 6> f{};
  std::memcpy(f.data(), &axis_features[0][0], sizeof f);
  return f;
}

}  // namespace orvo_test
