// Feature extraction: each axis of a buffer reduced to the peak of its first
// half (samples 0 to 127) and the peak of its second half (128 to 255).
//
// Per axis the result is that of four passes: copy the axis out, take its
// minimum m, then fold each half with fmaxf(sample, peak) starting from the
// seed m - 1. The fold keeps the earliest non-NaN element (seed first) that
// no later element strictly exceeds, so it splits into a plain maximum over
// the half's samples, merged with the seed afterwards. That lets the copy,
// the minimum and both maxima share one pass over the samples, with one
// compare per update and no call per sample.
#include "orvo_internal.h"

namespace {

constexpr int kHalf = DATA_INPUT_USER / 2;
constexpr float kNegInf = -__builtin_inff();

// Folds the seed in front of a half's running maximum. `peak` is the largest
// sample of the half (earliest on ties), or -inf when the half has no sample
// above -inf; `first` points at the half's first sample, `stride` apart.
float merge_seed(float seed, float peak, const float* first) {
  if (seed == seed) {
    // A numeric seed wins unless a sample strictly exceeds it.
    return peak > seed ? peak : seed;
  }
  // A NaN seed gives way to the first non-NaN sample of the half.
  if (peak != kNegInf) return peak;
  for (int k = 0; k < kHalf; ++k) {
    float v = first[AXIS_NUMBER * k];
    if (v == v) return kNegInf;  // the half's largest number is -inf itself
  }
  return seed;  // no number at all: the fold never left the seed
}

}  // namespace

extern "C" void extract_axis_features(const float* buffer) {
  for (int a = 0; a < AXIS_NUMBER; ++a) {
    const float* src = buffer + a;
    float* dst = axis_scratch;
    float m = src[0];
    float p0 = kNegInf;
    float p1 = kNegInf;

#pragma GCC unroll 4
    for (int k = 0; k < kHalf; ++k) {
      float v = src[AXIS_NUMBER * k];
      dst[k] = v;
      if (__builtin_expect(v < m, 0)) m = v;
      if (__builtin_expect(v > p0, 0)) p0 = v;
    }
#pragma GCC unroll 4
    for (int k = kHalf; k < DATA_INPUT_USER; ++k) {
      float v = src[AXIS_NUMBER * k];
      dst[k] = v;
      if (__builtin_expect(v < m, 0)) m = v;
      if (__builtin_expect(v > p1, 0)) p1 = v;
    }

    const float seed = m - 1.0f;
    const float first = merge_seed(seed, p0, src);
    const float second = merge_seed(seed, p1, src + AXIS_NUMBER * kHalf);
    axis_features[a][0] = first;
    // A second half that never rose above the seed (all NaN) falls back on
    // the x axis's first-half peak of this same buffer, for every axis.
    axis_features[a][1] = (second < m) ? axis_features[0][0] : second;
  }
}
