// Feature extraction: each axis of a buffer reduced to the peak of its first
// half (samples 0 to 127) and the peak of its second half (128 to 255).
//
// Per axis the result is that of four passes: copy the axis out, take its
// minimum, then fold each half with fmaxf(sample, peak) starting from the
// seed minimum - 1. The fold keeps the earliest non-NaN element (seed first)
// that no later element strictly exceeds, so it splits into a plain maximum
// over the half's samples, merged with the seed afterwards. That lets the
// copy, the minimum and both maxima share one pass over the samples.
//
// The copy is overwritten axis by axis and nobody reads it in between, so
// only the last axis is copied: what it holds after the call is the same.
//
// Most samples are neither a new minimum nor a new peak. On the Cortex-M4
// each floating-point compare needs its flags moved to the core before a
// branch, so the samples are compared as integer keys instead (fold_half):
// one unsigned compare tells a sample between the running minimum and peak.
#include <cstdint>
#include <cstring>

#include "orvo_internal.h"

namespace {

constexpr int kHalf = DATA_INPUT_USER / 2;
constexpr float kNegInf = -__builtin_inff();

// Samples per iteration of the unrolled sample loop.
constexpr int kUnroll = 8;

// How far below the axis's minimum the fold's seed lies.
constexpr float kSeedBelowMinimum = 1.0f;

// Where each half's peak goes in axis_features[axis].
constexpr int kFirstHalf = 0;
constexpr int kSecondHalf = 1;
static_assert(kSecondHalf < ORVO_FEATURES_PER_AXIS);
// The axis whose first-half peak stands in for a second half without one.
constexpr int kAxisX = 0;
// The axis whose copy stays in axis_scratch.
constexpr int kLastAxis = AXIS_NUMBER - 1;

// The bits of a float as a signed integer whose order is the numbers'
// order: non-negative floats keep their bits, negative ones have all bits
// but the sign inverted (the same operation turns a key back into bits).
// -0 comes just below +0, and the NaNs lie beyond the infinities' keys.
inline int32_t order_key(uint32_t bits) {
  const int32_t value = static_cast<int32_t>(bits);
  return value ^ static_cast<int32_t>(static_cast<uint32_t>(value >> 31) >> 1);
}
inline uint32_t bits_of_key(int32_t key) { return static_cast<uint32_t>(order_key(static_cast<uint32_t>(key))); }

constexpr int32_t kKeyOfPlusInfinity = 0x7F800000;
constexpr int32_t kKeyOfMinusInfinity = -0x7F800001;  // bits 0xFF800000

inline float as_float(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A sample's bits, read without arithmetic (NaN payloads stay as they are).
inline uint32_t load_bits(const float* sample) {
  uint32_t bits;
  std::memcpy(&bits, sample, sizeof bits);
  return bits;
}

// The four passes' strict compares for one sample.
inline void take_exactly(float sample, float& minimum, float& peak) {
  if (sample < minimum) minimum = sample;
  if (sample > peak) peak = sample;
}

// The first signed zero of a half, which the fold keeps as the peak when
// the half's largest number is zero: a later zero of the other sign does
// not strictly exceed it.
inline float first_zero(const float* first) {
  for (int k = 0; k < kHalf; ++k) {
    const uint32_t bits = load_bits(first + AXIS_NUMBER * k);
    if ((bits & 0x7FFFFFFFu) == 0) return as_float(bits);
  }
  return 0.0f;  // not reached: the peak is one of the half's samples
}

// A sample outside the block's window: a new minimum, a new peak, or
// neither (a NaN, or a sample that a narrowed window let through).
inline void widen(uint32_t bits, int32_t& low, int32_t& high) {
  const int32_t key = order_key(bits);
  if (key < low) {
    if (key >= kKeyOfMinusInfinity) low = key;
  } else if (key > high) {
    if (key <= kKeyOfPlusInfinity) high = key;
  }
}

// The samples of a block that change nothing are told from their bits,
// without computing their keys, by one or two compares that depend on where
// the window [low, high] lies.
//
// Around zero (low < 0 <= high): a sample from +0 to the peak has bits no
// greater than the peak's; a negative sample down to the minimum has bits
// that, read as signed, are no greater than the minimum's (the magnitude
// grows with the bits, and positive samples read as signed are above any
// negative one).
inline bool between_around_zero(uint32_t bits, uint32_t peak_bits, int32_t minimum_bits) {
#if defined(__arm__)
  // Two compares and two branches: on the Cortex-M4 a taken branch costs a
  // few cycles, a mispredicted one no more.
  return bits <= peak_bits || static_cast<int32_t>(bits) <= minimum_bits;
#else
  // Deep pipelines mispredict a branch on the sample's sign at every other
  // sample: both compares are made and combined without one. The result is
  // the same.
  const uint64_t above_peak = (static_cast<uint64_t>(peak_bits) - bits) >> 63;
  const uint64_t beyond_minimum =
      static_cast<uint64_t>(static_cast<int64_t>(minimum_bits) - static_cast<int32_t>(bits)) >> 63;
  return (above_peak & beyond_minimum) == 0;
#endif
}

inline void fold_block_around_zero(const float* samples, uint32_t* copied, int32_t& low, int32_t& high) {
  uint32_t peak_bits = static_cast<uint32_t>(high);
  int32_t minimum_bits = static_cast<int32_t>(bits_of_key(low));
#pragma GCC unroll kUnroll
  for (int k = 0; k < kUnroll; ++k) {
    const uint32_t bits = load_bits(samples + AXIS_NUMBER * k);
    copied[k] = bits;
    if (__builtin_expect(between_around_zero(bits, peak_bits, minimum_bits), 1)) continue;
    widen(bits, low, high);
    peak_bits = static_cast<uint32_t>(high);
    minimum_bits = static_cast<int32_t>(bits_of_key(low));
  }
}

// On one side of zero, the window's bits form one range: [low, high] itself
// for numbers from +0 up, [bits(high), bits(low)] for numbers below (the
// bits of a negative number grow with its magnitude). A sample that widens
// the window across zero narrows the range to the part on the block's side
// until the block ends; the next block looks at the window anew.
struct BitRange {
  uint32_t first;
  uint32_t span;
};

// From +0 up the bits are the keys. Once the minimum has gone below zero,
// the same range still holds for the positive samples (the subtraction
// wraps), and every negative sample lands beyond it.
inline BitRange positive_part(int32_t low, int32_t high) {
  return {static_cast<uint32_t>(low), static_cast<uint32_t>(high) - static_cast<uint32_t>(low)};
}

inline BitRange negative_part(int32_t low, int32_t high) {
  const uint32_t from = bits_of_key(high > -1 ? -1 : high);
  return {from, bits_of_key(low) - from};
}

template <bool kPositive>
inline void fold_block_one_side(const float* samples, uint32_t* copied, int32_t& low, int32_t& high) {
  BitRange range = kPositive ? positive_part(low, high) : negative_part(low, high);
#pragma GCC unroll kUnroll
  for (int k = 0; k < kUnroll; ++k) {
    const uint32_t bits = load_bits(samples + AXIS_NUMBER * k);
    copied[k] = bits;
    if (__builtin_expect(bits - range.first <= range.span, 1)) continue;
    widen(bits, low, high);
    range = kPositive ? positive_part(low, high) : negative_part(low, high);
  }
}

// Folds one half of an axis (kHalf samples from `first`, AXIS_NUMBER
// apart) into the axis's running minimum and the half's peak, copying each
// sample into `copy` when `kCopy`.
//
// The half's first sample is taken exactly. If the minimum is then a number
// and the peak not below it, the rest runs on keys: a sample whose key lies
// in [key(minimum), key(peak)] changes neither, which the blocks above tell
// from its bits; any other sample is a NaN (changes nothing), a new minimum
// or a new peak, told by its key alone. Keys order the numbers as the
// compares do but for the signed zeros (-0 below +0). For the minimum that
// does not matter: a -0 or +0 minimum gives the same seed and the same
// compares, and the minimum is not part of the result. For the peak it
// does: when the largest number is zero, the peak is the half's first
// zero, whatever its sign, and that is looked up afterwards.
//
// Otherwise (a NaN first sample of the axis, which no compare ever replaces
// as the minimum, or a half whose first sample is a NaN or -inf) the half
// runs on the exact compares.
template <bool kCopy>
inline void fold_half(const float* first, float* copy, float& minimum, float& peak) {
  static_assert(kHalf % kUnroll == 0);
  take_exactly(first[0], minimum, peak);
  if (!(minimum == minimum) || !(peak >= minimum)) {
    for (int k = 0; k < kHalf; ++k) {
      if (kCopy) std::memcpy(copy + k, first + AXIS_NUMBER * k, sizeof(float));
      if (k > 0) take_exactly(first[AXIS_NUMBER * k], minimum, peak);
    }
    return;
  }
  int32_t low = order_key(load_bits(&minimum));
  int32_t high = order_key(load_bits(&peak));
  for (int block = 0; block < kHalf; block += kUnroll) {
    const float* const samples = first + AXIS_NUMBER * block;
    // The copies of a block go out together.
    uint32_t copied[kUnroll];
    if (low < 0 && high >= 0) {
      fold_block_around_zero(samples, copied, low, high);
    } else if (low >= 0) {
      fold_block_one_side<true>(samples, copied, low, high);
    } else {
      fold_block_one_side<false>(samples, copied, low, high);
    }
    if (kCopy) std::memcpy(copy + block, copied, sizeof copied);
  }
  minimum = as_float(bits_of_key(low));
  peak = (high == 0 || high == -1) ? first_zero(first) : as_float(bits_of_key(high));
}

// Folds the seed in front of a half's running maximum. `peak` is the largest
// sample of the half (earliest on ties), or -inf when the half has no sample
// above -inf; `first` points at the half's first sample, the rest follow
// AXIS_NUMBER apart.
float merge_seed(float seed, float peak, const float* first) {
  if (seed == seed) {
    // A numeric seed wins unless a sample strictly exceeds it.
    return peak > seed ? peak : seed;
  }
  // A NaN seed gives way to the first non-NaN sample of the half.
  if (peak != kNegInf) return peak;
  for (int k = 0; k < kHalf; ++k) {
    float sample = first[AXIS_NUMBER * k];
    if (sample == sample) return kNegInf;  // the half's largest number is -inf itself
  }
  return seed;  // no number at all: the fold never left the seed
}

template <bool kCopy>
void extract_axis(const float* buffer, int axis) {
  const float* samples = buffer + axis;
  float minimum = samples[0];
  float first_peak = kNegInf;
  fold_half<kCopy>(samples, axis_scratch, minimum, first_peak);
  float second_peak = kNegInf;
  fold_half<kCopy>(samples + AXIS_NUMBER * kHalf, axis_scratch + kHalf, minimum, second_peak);

  const float seed = minimum - kSeedBelowMinimum;
  const float first = merge_seed(seed, first_peak, samples);
  const float second = merge_seed(seed, second_peak, samples + AXIS_NUMBER * kHalf);
  axis_features[axis][kFirstHalf] = first;
  // A second half that never rose above the seed (all NaN) falls back on
  // the x axis's first-half peak of this same buffer, for every axis.
  axis_features[axis][kSecondHalf] = (second < minimum) ? axis_features[kAxisX][kFirstHalf] : second;
}

}  // namespace

// Where SSE2 is at hand, orvo_features_sse2.cpp takes the buffers it can
// and hands this pass the rest.
#if defined(__SSE2__)
extern "C" void extract_axis_features_exact(const float* buffer) {
#else
extern "C" void extract_axis_features(const float* buffer) {
#endif
  for (int axis = 0; axis < kLastAxis; ++axis) extract_axis<false>(buffer, axis);
  extract_axis<true>(buffer, kLastAxis);
}
