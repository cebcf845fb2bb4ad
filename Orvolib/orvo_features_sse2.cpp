// The feature pass on processors with SSE2 (the host), four values at a
// time. The features are the same bits as those of the pass written for the
// Cortex-M4 (orvo_features.cpp), which this one hands every buffer it cannot
// take exactly.
//
// Without NaNs, each half's fold is its largest sample merged with the seed,
// and MAXPS/MINPS give the largest and smallest value of any set of numbers.
// Equal numbers have equal bits, but for the two zeros: the fold keeps the
// first zero of a half whose largest number is zero, which a maximum of
// values cannot tell, so such a half goes to the exact pass too. The
// minimum's sign does not matter (-0 - 1 and +0 - 1 are both -1, and the
// zeros compare equal), so a zero minimum is taken here.
//
// The samples interleave x, y, z: four samples are three vectors whose
// twelve lanes, stored in order, hold the axes 0, 1, 2, 0, 1, 2, ... again,
// so lane i of the stored running extremes belongs to axis i % 3.
#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "orvo_internal.h"

namespace {

constexpr int kHalf = DATA_INPUT_USER / 2;
constexpr int kVectorsPerBlock = AXIS_NUMBER;  // four samples
constexpr int kBlockValues = 4 * kVectorsPerBlock;
constexpr int kBlocksPerHalf = kHalf * AXIS_NUMBER / kBlockValues;
static_assert(kHalf * AXIS_NUMBER % kBlockValues == 0 && AXIS_NUMBER == 3);

constexpr float kSeedBelowMinimum = 1.0f;
constexpr int kAxisX = 0;

// Per axis, the smallest and the largest sample of one half.
struct HalfExtremes {
  float low[AXIS_NUMBER];
  float high[AXIS_NUMBER];
};

// The extremes of the half from `values` (kHalf samples), its last axis
// copied to `copy`; false when the half holds a NaN.
bool half_extremes(const float* values, float* copy, HalfExtremes& out) {
  __m128 low[kVectorsPerBlock];
  __m128 high[kVectorsPerBlock];
  __m128 unordered = _mm_setzero_ps();
  for (int v = 0; v < kVectorsPerBlock; ++v) low[v] = high[v] = _mm_loadu_ps(values + 4 * v);
  for (int block = 0; block < kBlocksPerHalf; ++block) {
    const float* const at = values + kBlockValues * block;
    const __m128 a = _mm_loadu_ps(at);
    const __m128 b = _mm_loadu_ps(at + 4);
    const __m128 c = _mm_loadu_ps(at + 8);
    unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_cmpunord_ps(a, b), _mm_cmpunord_ps(c, c)));
    // The last axis of the four samples is a[2], b[1], c[0], c[3]; shuffles
    // move bits as they are.
    const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
    _mm_storeu_ps(copy + 4 * block, _mm_shuffle_ps(ab, c, _MM_SHUFFLE(3, 0, 2, 0)));
    low[0] = _mm_min_ps(low[0], a);
    low[1] = _mm_min_ps(low[1], b);
    low[2] = _mm_min_ps(low[2], c);
    high[0] = _mm_max_ps(high[0], a);
    high[1] = _mm_max_ps(high[1], b);
    high[2] = _mm_max_ps(high[2], c);
  }
  if (_mm_movemask_ps(unordered) != 0) return false;
  float lows[kBlockValues];
  float highs[kBlockValues];
  for (int v = 0; v < kVectorsPerBlock; ++v) {
    _mm_storeu_ps(lows + 4 * v, low[v]);
    _mm_storeu_ps(highs + 4 * v, high[v]);
  }
  for (int axis = 0; axis < AXIS_NUMBER; ++axis) {
    float l = lows[axis];
    float h = highs[axis];
    for (int i = axis + AXIS_NUMBER; i < kBlockValues; i += AXIS_NUMBER) {
      if (lows[i] < l) l = lows[i];
      if (highs[i] > h) h = highs[i];
    }
    out.low[axis] = l;
    out.high[axis] = h;
  }
  return true;
}

}  // namespace

extern "C" bool extract_axis_features_sse2(const float* buffer) {
  HalfExtremes first;
  HalfExtremes second;
  // The copy goes to a local array first: nothing is set for a buffer the
  // exact pass is to take.
  float copy[DATA_INPUT_USER];
  if (!half_extremes(buffer, copy, first) || !half_extremes(buffer + AXIS_NUMBER * kHalf, copy + kHalf, second)) {
    return false;
  }
  for (int axis = 0; axis < AXIS_NUMBER; ++axis) {
    if (first.high[axis] == 0.0f || second.high[axis] == 0.0f) return false;
  }
  for (int axis = 0; axis < AXIS_NUMBER; ++axis) {
    const float minimum = first.low[axis] < second.low[axis] ? first.low[axis] : second.low[axis];
    const float seed = minimum - kSeedBelowMinimum;
    const float first_peak = first.high[axis] > seed ? first.high[axis] : seed;
    const float second_peak = second.high[axis] > seed ? second.high[axis] : seed;
    axis_features[axis][0] = first_peak;
    // As in the exact pass: a second half that stays below the minimum
    // takes the x axis's first-half peak.
    axis_features[axis][1] = second_peak < minimum ? axis_features[kAxisX][0] : second_peak;
  }
  // The last axis's copy, as the exact pass leaves it.
  std::memcpy(axis_scratch, copy, sizeof copy);
  return true;
}

extern "C" void extract_axis_features(const float* buffer) {
  if (!extract_axis_features_sse2(buffer)) extract_axis_features_exact(buffer);
}

#endif
