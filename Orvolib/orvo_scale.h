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

// The single-precision encoding: sign, 8-bit biased exponent, 23-bit
// fraction with an implicit leading 1 on normal numbers.
constexpr uint32_t kFloatSignMask = 0x80000000u;
constexpr int kFloatFractionBits = 23;
constexpr uint32_t kFloatFractionMask = 0x7FFFFFu;
constexpr uint32_t kFloatImplicitBit = 0x800000u;
constexpr uint32_t kFloatExponentAllOnes = 0xFFu;  // infinity or NaN
constexpr int kFloatSignificandBits = 24;
constexpr int kFloatExponentBias = 127;
constexpr int kFloatMaxExponent = 127;
constexpr int kFloatMinExponent = -126;  // of the smallest normal number
constexpr uint32_t kFloatInfinity = 0x7F800000u;
constexpr uint32_t kFloatQuietNaN = 0x7FC00000u;
// The weight of a float's lowest significand bit is 2^(biased - 150) for a
// normal number and 2^-149 for a subnormal one.
constexpr int kNormalLowestBitOffset = 150;
constexpr int kSubnormalLowestBitExponent = -149;
static_assert(kNormalLowestBitOffset == kFloatExponentBias + kFloatFractionBits);
static_assert(kSubnormalLowestBitExponent == kFloatMinExponent - kFloatFractionBits);

// The double-precision significand: 53 bits, 52 of them stored.
constexpr int kDoubleSignificandBits = 53;
constexpr int kDoubleFractionBits = 52;
// Bits a double's significand loses on rounding to a float's.
constexpr int kDoubleToFloatDropped = 29;
static_assert(kDoubleToFloatDropped == kDoubleSignificandBits - kFloatSignificandBits);

// 2.12 as a double: 0x4000F5C28F5C28F6, i.e. kFactorSignificand * 2^(1 - 52).
constexpr uint64_t kFactorSignificand = 0x10F5C28F5C28F6ull;
constexpr int kFactorExponent = 1 - kDoubleFractionBits;

// The 24-bit by 53-bit product is formed from two 32-bit halves.
constexpr int kWordBits = 32;
constexpr uint32_t kWordMask = 0xFFFFFFFFu;
// The product lies in [2^75, 2^77): it is 77 bits long when bit 76 is set
// and 76 bits long otherwise.
constexpr int kLongProductTopBit = 76;
constexpr int kLongProductDropped = 24;
constexpr int kShortProductDropped = 23;
static_assert(kLongProductTopBit + 1 == kFloatSignificandBits + kDoubleSignificandBits);
static_assert(kLongProductDropped == kLongProductTopBit + 1 - kDoubleSignificandBits);
static_assert(kShortProductDropped == kLongProductTopBit - kDoubleSignificandBits);

// The widest shift of a uint64_t that is defined.
constexpr int kWidestShift = 63;

// value >> shift rounded to nearest, ties to even; value < 2^63, 1 <= shift.
inline uint64_t shift_round(uint64_t value, int shift) {
  if (shift > kWidestShift) return 0;  // value < 2^53 here, far below half of 2^shift
  const uint64_t kept = value >> shift;
  const uint64_t remainder = value & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return (remainder > half || (remainder == half && (kept & 1u))) ? kept + 1 : kept;
}

}  // namespace scale_detail

inline float scale_product(float sensitivity_value) {
  using namespace scale_detail;
  uint32_t in_bits;
  memcpy(&in_bits, &sensitivity_value, sizeof in_bits);
  const uint32_t sign = in_bits & kFloatSignMask;
  const uint32_t biased = (in_bits >> kFloatFractionBits) & kFloatExponentAllOnes;
  uint32_t fraction = in_bits & kFloatFractionMask;

  uint32_t out_bits;
  if (biased == kFloatExponentAllOnes) {
    // NaN stays NaN, infinity stays infinity.
    out_bits = fraction ? kFloatQuietNaN : (sign | kFloatInfinity);
  } else if (biased == 0 && fraction == 0) {
    out_bits = sign;  // signed zero
  } else {
    // Input as significand * 2^exponent with the significand normalised to
    // 24 bits.
    int exponent;
    uint32_t significand;
    if (biased == 0) {
      exponent = kSubnormalLowestBitExponent;
      significand = fraction;
      while (significand < kFloatImplicitBit) {
        significand <<= 1;
        --exponent;
      }
    } else {
      exponent = static_cast<int>(biased) - kNormalLowestBitOffset;
      significand = fraction | kFloatImplicitBit;
    }
    // Exact product significand * kFactorSignificand = mid * 2^32 + low, below 2^77.
    const uint64_t lo_part = uint64_t{significand} * (kFactorSignificand & kWordMask);
    const uint64_t hi_part = uint64_t{significand} * (kFactorSignificand >> kWordBits);
    const uint64_t mid = hi_part + (lo_part >> kWordBits);
    const uint32_t low = static_cast<uint32_t>(lo_part);

    // First rounding: to the 53 bits of a double, wide * 2^wide_exponent.
    const int dropped = (mid >> (kLongProductTopBit - kWordBits)) ? kLongProductDropped : kShortProductDropped;
    uint64_t wide = (mid << (kWordBits - dropped)) | (low >> dropped);
    const uint32_t remainder = low & ((1u << dropped) - 1u);
    const uint32_t half = 1u << (dropped - 1);
    if (remainder > half || (remainder == half && (wide & 1u))) ++wide;
    int wide_exponent = exponent + kFactorExponent + dropped;
    if (wide == (uint64_t{1} << kDoubleSignificandBits)) {
      wide >>= 1;
      ++wide_exponent;
    }
    // Second rounding: that double to a float.
    int double_exponent = wide_exponent + kDoubleFractionBits;  // unbiased
    if (double_exponent >= kFloatMinExponent) {
      uint64_t narrow = shift_round(wide, kDoubleToFloatDropped);
      if (narrow == (uint64_t{1} << kFloatSignificandBits)) {
        narrow >>= 1;
        ++double_exponent;
      }
      if (double_exponent > kFloatMaxExponent) {
        out_bits = sign | kFloatInfinity;
      } else {
        out_bits = sign | (static_cast<uint32_t>(double_exponent + kFloatExponentBias) << kFloatFractionBits) |
                   (static_cast<uint32_t>(narrow) & kFloatFractionMask);
      }
    } else {
      // Subnormal float: units of 2^-149; a carry into 2^23 is the smallest
      // normal number, which the same bit pattern encodes.
      const uint64_t narrow = shift_round(wide, kDoubleToFloatDropped + (kFloatMinExponent - double_exponent));
      out_bits = sign | static_cast<uint32_t>(narrow);
    }
  }
  float result;
  memcpy(&result, &out_bits, sizeof result);
  return result;
}

}  // namespace orvo
