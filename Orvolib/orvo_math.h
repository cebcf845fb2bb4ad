/*
 * Arithmetic helpers shared by learning and detection. Every operation is
 * single precision and rounded on its own; the maxima and minima follow one
 * rule on every platform: a NaN operand yields the other operand, otherwise
 * max(first, second) is first when first > second and second in every other
 * case (so a tie of +0 and -0 yields second). The platforms' own fmaxf and
 * fmax disagree on such ties, which is why they are not used here.
 */
#pragma once

#include "orvo_internal.h"

namespace orvo {

// The deviation given to a feature whose learnt standard deviation is zero,
// in place of a division by zero.
constexpr float kDeviationOfUnspreadFeature = 100.0f;

inline bool is_nan(float value) { return value != value; }
inline bool is_nan(double value) { return value != value; }

inline float max_rule(float first, float second) {
  if (is_nan(first)) return second;
  if (is_nan(second)) return first;
  return first > second ? first : second;
}

inline float min_rule(float first, float second) {
  if (is_nan(first)) return second;
  if (is_nan(second)) return first;
  return first < second ? first : second;
}

// Lower bound of a clamp. Widening a float to double, taking the maximum
// there and narrowing back is exact (the result is one of the operands), so
// the single-precision maximum under the same NaN rule gives the same bits
// without double-precision compares.
inline float raise_to_at_least(float value, float floor) { return max_rule(value, floor); }

struct deviation_summary {
  float max;   // largest normalised deviation, never below 0
  float mean;  // running mean of the six deviations
};

// Normalised deviation of each feature from its learnt mean, in learnt
// standard deviations (kDeviationOfUnspreadFeature for a zero standard
// deviation), with their maximum and running mean, as both learning and
// detection compute them.
inline deviation_summary deviations(const float features[ORVO_FEATURE_NUMBER], const float mean[ORVO_FEATURE_NUMBER],
                                    const float std_dev[ORVO_FEATURE_NUMBER],
                                    float deviation_out[ORVO_FEATURE_NUMBER]) {
  float largest = 0.0f;
  float running_mean = 0.0f;
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    float deviation;
    if (std_dev[i] == 0.0f) {
      deviation = kDeviationOfUnspreadFeature;
    } else {
      float diff = features[i] - mean[i];
      deviation = __builtin_fabsf(diff) / std_dev[i];
    }
    if (deviation > largest) largest = deviation;
    float features_so_far = static_cast<float>(i + 1);
    float step = deviation - running_mean;
    step = step / features_so_far;
    running_mean = step + running_mean;
    deviation_out[i] = deviation;
  }
  return deviation_summary{largest, running_mean};
}

}  // namespace orvo
