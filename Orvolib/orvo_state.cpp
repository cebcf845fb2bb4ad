// The state record, the library's private globals and init.
#include "orvo_internal.h"
#include "orvo_limits.h"

namespace {

// The sensitivity an application gets unless it sets its own.
constexpr float kDefaultSensitivity = 1.0f;
// The scale of the default sensitivity, 1 * 2.12 rounded to float: detect's
// fallback until it has accepted a scale of its own.
constexpr float kDefaultScale = 2.12f;

// The factor that turns an averaged deviation into its limit.
constexpr float kLimitGain = 0.76f;
// How much the largest and the mean deviation weigh in a score.
constexpr float kMaxDevWeight = 0.28f;
constexpr float kMeanDevWeight = 0.85f;

// The self-test's operands: the minimum of the two must be the first.
constexpr float kSelfTestSmaller = 1.1f;
constexpr float kSelfTestLarger = 2.1f;

}  // namespace

extern "C" {

#if defined(__ELF__)
// Start-up neither loads nor clears this section; init sets every field.
__attribute__((section(".orvo"))) detector_state_t detector_state;
#else
detector_state_t detector_state;
#endif

float sensitivity = kDefaultSensitivity;
float last_scale;
float axis_scratch[DATA_INPUT_USER];
float axis_features[AXIS_NUMBER][ORVO_FEATURES_PER_AXIS];

orvo_state orvo_anomalydetection_init(void) {
  detector_state_t& state = detector_state;
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    state.feature_mean[i] = 0.0f;
    state.feature_std[i] = 0.0f;
  }
  state.max_dev_avg = 0.0f;
  state.mean_dev_avg = 0.0f;
  state.score_count = 0;

  state.max_dev_limit = orvo::kMaxDevLimitLowest;
  state.mean_dev_limit = orvo::kMeanDevLimitLowest;

  state.limit_gain = kLimitGain;
  state.max_dev_weight = kMaxDevWeight;
  state.mean_dev_weight = kMeanDevWeight;

  last_scale = kDefaultScale;

  state.init_done = 1;
  state.status = ORVO_OK;

  // Self-test of the floating-point support through the replaceable
  // _fminf: a toolchain or run-time whose minimum is broken shows here.
  const float minimum = _fminf(kSelfTestSmaller, kSelfTestLarger);
  if (!(minimum == kSelfTestSmaller)) {
    state.status = ORVO_COMPILER_ERROR;
  }

  state.learn_count = 0;
  return static_cast<orvo_state>(state.status);
}

}  // extern "C"
