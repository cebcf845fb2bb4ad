// Feature extraction: each axis of a buffer reduced to the peak of its first
// half (samples 0 to 127) and the peak of its second half (128 to 255).
//
// Per axis the result is that of four passes: copy the axis out, take its
// minimum, then fold each half with fmaxf(sample, peak) starting from the
// seed minimum - 1. The fold keeps the earliest non-NaN element (seed first)
// that no later element strictly exceeds, so it splits into a plain maximum
// over the half's samples, merged with the seed afterwards. That lets the
// copy, the minimum and both maxima share one pass over the samples, with
// one compare per update and no call per sample.
#include "orvo_internal.h"

namespace {

constexpr int kHalf = DATA_INPUT_USER / 2;
constexpr float kNegInf = -__builtin_inff();

// Samples per iteration of each half's unrolled loop.
constexpr int kUnroll = 4;

// How far below the axis's minimum the fold's seed lies.
constexpr float kSeedBelowMinimum = 1.0f;

// Where each half's peak goes in axis_features[axis].
constexpr int kFirstHalf = 0;
constexpr int kSecondHalf = 1;
static_assert(kSecondHalf < ORVO_FEATURES_PER_AXIS);
// The axis whose first-half peak stands in for a second half without one.
constexpr int kAxisX = 0;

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

}  // namespace

extern "C" void extract_axis_features(const float* buffer) {
  for (int axis = 0; axis < AXIS_NUMBER; ++axis) {
    const float* samples = buffer + axis;
    float* copy = axis_scratch;
    float minimum = samples[0];
    float first_peak = kNegInf;
    float second_peak = kNegInf;

#pragma GCC unroll kUnroll
    for (int k = 0; k < kHalf; ++k) {
      float sample = samples[AXIS_NUMBER * k];
      copy[k] = sample;
      if (__builtin_expect(sample < minimum, 0)) minimum = sample;
      if (__builtin_expect(sample > first_peak, 0)) first_peak = sample;
    }
#pragma GCC unroll kUnroll
    for (int k = kHalf; k < DATA_INPUT_USER; ++k) {
      float sample = samples[AXIS_NUMBER * k];
      copy[k] = sample;
      if (__builtin_expect(sample < minimum, 0)) minimum = sample;
      if (__builtin_expect(sample > second_peak, 0)) second_peak = sample;
    }

    const float seed = minimum - kSeedBelowMinimum;
    const float first = merge_seed(seed, first_peak, samples);
    const float second = merge_seed(seed, second_peak, samples + AXIS_NUMBER * kHalf);
    axis_features[axis][kFirstHalf] = first;
    // A second half that never rose above the seed (all NaN) falls back on
    // the x axis's first-half peak of this same buffer, for every axis.
    axis_features[axis][kSecondHalf] = (second < minimum) ? axis_features[kAxisX][kFirstHalf] : second;
  }
}
