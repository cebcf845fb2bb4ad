// Gathers samples into one buffer in the library's layout: DATA_INPUT_USER
// samples, x, y, z of each next to one another, each reading as a float.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Orvolib.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace replay {

class BufferFill {
 public:
  using Buffer = std::array<float, DATA_INPUT_USER * AXIS_NUMBER>;

  // Adds one sample from line `line`. True when it completes the buffer,
  // which buffer() then holds until the next add; filled() is 0 again.
  // Inline: it runs once per sample.
  bool add(const std::array<int16_t, 3>& xyz, std::uint64_t line) {
    if (filled_ == 0) first_line_ = line;
    last_line_ = line;
    float* const sample = buffer_.data() + filled_ * AXIS_NUMBER;
    for (std::size_t a = 0; a < AXIS_NUMBER; ++a) sample[a] = static_cast<float>(xyz[a]);
    if (++filled_ < DATA_INPUT_USER) return false;
    filled_ = 0;
    return true;
  }

  // Adds the readings of lines that follow one another from `first_line`
  // on, `count` of them or as many as complete the buffer. Returns how many
  // were taken; filled() is 0 when they completed the buffer.
  std::size_t add(const std::array<int16_t, 3>* xyz, std::size_t count, std::uint64_t first_line) {
    const std::size_t n = count < DATA_INPUT_USER - filled_ ? count : DATA_INPUT_USER - filled_;
    if (filled_ == 0) first_line_ = first_line;
    last_line_ = first_line + n - 1;
    to_floats(xyz, n, buffer_.data() + filled_ * AXIS_NUMBER);
    filled_ += n;
    if (filled_ == DATA_INPUT_USER) filled_ = 0;
    return n;
  }

  // The readings of `count` lines, x, y, z of each next to one another as
  // in the buffer: one run of 16-bit values, each made a float (exactly).
  static void to_floats(const std::array<int16_t, 3>* xyz, std::size_t count, float* to) {
    static_assert(sizeof(std::array<int16_t, 3>) == 3 * sizeof(int16_t) && AXIS_NUMBER == 3);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(xyz);
    const std::size_t values = count * AXIS_NUMBER;
    std::size_t v = 0;
#if defined(__SSE2__)
    // Eight values at a time, sign-extended to 32 bits, then converted.
    // The readings were written by another core: each cache line is asked
    // for well before it is needed (a prefetch never faults, even past the
    // end).
    for (; v + 8 <= values; v += 8) {
      if (v % 32 == 0) _mm_prefetch(reinterpret_cast<const char*>(bytes + 2 * v + kPrefetchBytes), _MM_HINT_T0);
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * v));
      const __m128i signs = _mm_srai_epi16(words, 15);
      _mm_storeu_ps(to + v, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, signs)));
      _mm_storeu_ps(to + v + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, signs)));
    }
#endif
    for (; v < values; ++v) {
      int16_t value;
      std::memcpy(&value, bytes + 2 * v, sizeof value);
      to[v] = static_cast<float>(value);
    }
  }

#if defined(__SSE2__)
  static constexpr std::size_t kPrefetchBytes = 1024;
#endif

  // Samples in the unfinished buffer.
  std::size_t filled() const { return filled_; }
  // The lines of the first and the latest sample of the buffer being filled
  // (or of the one just completed).
  std::uint64_t first_line() const { return first_line_; }
  std::uint64_t last_line() const { return last_line_; }
  Buffer& buffer() { return buffer_; }

  // Drops the unfinished buffer and says what it held: "N samples (lines A
  // to B)".
  std::string drop();

 private:
  Buffer buffer_{};
  std::size_t filled_ = 0;
  std::uint64_t first_line_ = 0;
  std::uint64_t last_line_ = 0;
};

}  // namespace replay
