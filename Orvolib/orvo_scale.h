/*
 * The sensitivity scale: a float widened to double, multiplied by the double
 * 2.12 and rounded back to float, computed with integer arithmetic.
 *
 * The Cortex-M4's floating-point unit is single precision only, so a double
 * multiply would pull in the run-time's software double arithmetic (about
 * 2 KB of flash and a hundred instructions per call). This does the same two
 * roundings, to nearest with ties to even: the exact 77-bit product rounded
 * to the 53 bits of a double, then that double rounded to the 24 bits of a
 * float (normal, subnormal or overflowing to infinity). Host tests compare it
 * with the hardware's double multiply over the whole float range.
 */
#pragma once

#include <stdint.h>
#include <string.h>

namespace orvo {

namespace scale_detail {

// 2.12 as a double: 0x4000F5C28F5C28F6, i.e. kMantissa * 2^(1 - 52).
constexpr uint64_t kMantissa = 0x10F5C28F5C28F6ull;
constexpr int kExponent = 1 - 52;

// x >> s rounded to nearest, ties to even; x < 2^63, 1 <= s.
inline uint64_t shift_round(uint64_t x, int s) {
  if (s > 63) return 0;  // x < 2^53 here, far below half of 2^s
  const uint64_t kept = x >> s;
  const uint64_t rem = x & ((uint64_t{1} << s) - 1);
  const uint64_t half = uint64_t{1} << (s - 1);
  return (rem > half || (rem == half && (kept & 1u))) ? kept + 1 : kept;
}

}  // namespace scale_detail

inline float scale_product(float sensitivity_value) {
  using namespace scale_detail;
  uint32_t in;
  memcpy(&in, &sensitivity_value, sizeof in);
  const uint32_t sign = in & 0x80000000u;
  const uint32_t biased = (in >> 23) & 0xFFu;
  uint32_t frac = in & 0x7FFFFFu;

  uint32_t out;
  if (biased == 0xFFu) {
    out = frac ? 0x7FC00000u : (sign | 0x7F800000u);  // NaN stays NaN, inf stays inf
  } else if (biased == 0 && frac == 0) {
    out = sign;  // signed zero
  } else {
    // Input as ms * 2^e with ms normalised to 24 bits.
    int e;
    uint32_t ms;
    if (biased == 0) {
      e = -149;
      ms = frac;
      while (ms < 0x800000u) {
        ms <<= 1;
        --e;
      }
    } else {
      e = static_cast<int>(biased) - 150;
      ms = frac | 0x800000u;
    }
    // Exact product ms * kMantissa = mid * 2^32 + low, below 2^77.
    const uint64_t lo_part = uint64_t{ms} * (kMantissa & 0xFFFFFFFFu);
    const uint64_t hi_part = uint64_t{ms} * (kMantissa >> 32);
    const uint64_t mid = hi_part + (lo_part >> 32);
    const uint32_t low = static_cast<uint32_t>(lo_part);

    // First rounding: to the 53 bits of a double.
    const int r = (mid >> 44) ? 24 : 23;
    uint64_t d = (mid << (32 - r)) | (low >> r);
    const uint32_t rem = low & ((1u << r) - 1u);
    const uint32_t half = 1u << (r - 1);
    if (rem > half || (rem == half && (d & 1u))) ++d;
    int ed = e + kExponent + r;
    if (d == (uint64_t{1} << 53)) {
      d >>= 1;
      ++ed;
    }
    // Second rounding: that double, d * 2^ed, to a float.
    int exp2 = ed + 52;  // unbiased exponent of the double
    if (exp2 >= -126) {
      uint64_t k = shift_round(d, 29);
      if (k == (uint64_t{1} << 24)) {
        k >>= 1;
        ++exp2;
      }
      if (exp2 > 127) {
        out = sign | 0x7F800000u;
      } else {
        out = sign | (static_cast<uint32_t>(exp2 + 127) << 23) | (static_cast<uint32_t>(k) & 0x7FFFFFu);
      }
    } else {
      // Subnormal float: units of 2^-149; a carry into 2^23 is the smallest
      // normal number, which the same bit pattern encodes.
      const uint64_t k = shift_round(d, 29 + (-126 - exp2));
      out = sign | static_cast<uint32_t>(k);
    }
  }
  float result;
  memcpy(&result, &out, sizeof result);
  return result;
}

}  // namespace orvo
