/*
 * Arithmetic helpers shared by learning and detection. Every operation is
 * single precision and rounded on its own; the maxima and minima follow one
 * rule on every platform: a NaN operand yields the other operand, otherwise
 * max(a, b) is a when a > b and b in every other case (so a tie of +0 and -0
 * yields b). The platforms' own fmaxf and fmax disagree on such ties, which
 * is why they are not used here.
 */
#pragma once

#include "orvo_internal.h"

namespace orvo {

inline bool is_nan(float v) { return v != v; }
inline bool is_nan(double v) { return v != v; }

inline float max_rule(float a, float b) {
  if (is_nan(a)) return b;
  if (is_nan(b)) return a;
  return a > b ? a : b;
}

inline float min_rule(float a, float b) {
  if (is_nan(a)) return b;
  if (is_nan(b)) return a;
  return a < b ? a : b;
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
// standard deviations (100 for a zero standard deviation), with their
// maximum and running mean, as both learning and detection compute them.
inline deviation_summary deviations(const float features[ORVO_FEATURE_NUMBER], const float mean[ORVO_FEATURE_NUMBER],
                                    const float std_dev[ORVO_FEATURE_NUMBER], float e_out[ORVO_FEATURE_NUMBER]) {
  float m = 0.0f;
  float a = 0.0f;
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    float e;
    if (std_dev[i] == 0.0f) {
      e = 100.0f;
    } else {
      float diff = features[i] - mean[i];
      e = __builtin_fabsf(diff) / std_dev[i];
    }
    if (e > m) m = e;
    float k = static_cast<float>(i + 1);
    float step = e - a;
    step = step / k;
    a = step + a;
    e_out[i] = e;
  }
  return deviation_summary{m, a};
}

}  // namespace orvo
