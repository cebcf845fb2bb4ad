// Learning: running means and standard deviations of the six features, and
// from the third call on the running averages of the buffers' deviations
// from those statistics, which give the two limits that detection uses.
#include <math.h>

#include "orvo_internal.h"
#include "orvo_limits.h"
#include "orvo_math.h"

namespace {

// The first two calls only build the statistics; deviations from them are
// averaged from the next call on.
constexpr uint32_t kCallsBeforeDeviations = 2u;
// Init's zero mean and zero spread count as one sample of every feature.
constexpr uint32_t kInitSamples = 1u;

}  // namespace

extern "C" orvo_state orvo_anomalydetection_learn(float* buffer) {
  detector_state_t& state = detector_state;
  if (state.init_done != 1) {
    state.status = ORVO_INIT_FCT_NOT_CALLED;
    return ORVO_INIT_FCT_NOT_CALLED;
  }

  extract_axis_features(buffer);
  const float* features = &axis_features[0][0];

  const uint32_t calls = state.learn_count + 1u;
  state.learn_count = calls;

  if (calls > kCallsBeforeDeviations) {
    float feature_deviation[ORVO_FEATURE_NUMBER];
    const orvo::deviation_summary deviation =
        orvo::deviations(features, state.feature_mean, state.feature_std, feature_deviation);

    state.score_count = state.score_count + 1u;
    const float scored_buffers = static_cast<float>(state.score_count);
    state.max_dev_avg = (deviation.max - state.max_dev_avg) / scored_buffers + state.max_dev_avg;
    state.mean_dev_avg = (deviation.mean - state.mean_dev_avg) / scored_buffers + state.mean_dev_avg;

    const float mean_limit = state.mean_dev_avg * state.limit_gain;
    state.mean_dev_limit =
        orvo::min_rule(orvo::raise_to_at_least(mean_limit, orvo::kMeanDevLimitLowest), orvo::kMeanDevLimitHighest);
    const float max_limit = state.max_dev_avg * state.limit_gain;
    state.max_dev_limit =
        orvo::min_rule(orvo::raise_to_at_least(max_limit, orvo::kMaxDevLimitLowest), orvo::kMaxDevLimitHighest);
  }

  // The divisor of the running statistics: the samples folded in so far.
  const float samples = static_cast<float>(calls + kInitSamples);
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    const float mean = state.feature_mean[i];
    const float std_dev = state.feature_std[i];
    const float feature = features[i];
    // The mean of the squares, recovered from the mean and the spread.
    const float mean_square = mean * mean + std_dev * std_dev;
    const float new_mean = (feature - mean) / samples + mean;
    const float new_mean_square = (feature * feature - mean_square) / samples + mean_square;
    const float variance = new_mean_square - new_mean * new_mean;
    state.feature_mean[i] = new_mean;
    state.feature_std[i] = (variance >= 0.0f) ? sqrtf(variance) : 0.0f;
  }

  state.status = (calls >= MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING) ? ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE
                                                                           : ORVO_NOT_ENOUGH_CALL_TO_LEARNING;
  return static_cast<orvo_state>(state.status);
}
