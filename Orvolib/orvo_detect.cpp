// Detection: a buffer's deviation from the learnt statistics, scaled and
// set against the learnt limits, mapped to a similarity from 0 to 100.
#include "orvo_internal.h"
#include "orvo_math.h"
#include "orvo_scale.h"

namespace {

// The bounds of the sensitivity scale, in single precision.
constexpr float kScaleMin = 0.01f;  // bits 0x3C23D70A
constexpr float kScaleMax = 100.0f;

}  // namespace

extern "C" orvo_state orvo_anomalydetection_detect(float* buffer, uint8_t* similarity) {
  detector_state_t& st = detector_state;
  *similarity = 255;

  const uint8_t status = st.status;
  if (status == ORVO_KNOWLEDGE_BUFFER_ERROR || status == ORVO_NOT_ENOUGH_CALL_TO_LEARNING ||
      status == ORVO_UNKNOWN_ERROR) {
    return static_cast<orvo_state>(status);
  }
  if (st.learn_count < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING) {
    st.status = ORVO_NOT_ENOUGH_CALL_TO_LEARNING;
    return ORVO_NOT_ENOUGH_CALL_TO_LEARNING;
  }

  extract_axis_features(buffer);

  // sensitivity * 2.12 in double precision, rounded to float.
  float s = orvo::scale_product(sensitivity);
  float g;
  if (s >= kScaleMin && s <= kScaleMax) {
    last_scale = s;
    g = s * 1.5f;
  } else if (s > kScaleMax) {
    s = kScaleMax;
    last_scale = kScaleMax;
    g = 150.0f;
  } else if (s > 0.0f) {
    s = kScaleMin;
    last_scale = kScaleMin;
    g = 0.015f;  // bits 0x3C75C28F, equal to 0.01f * 1.5f
  } else {
    // Zero, negative or NaN: fall back on the last accepted scale.
    s = last_scale;
    g = last_scale * 1.5f;
  }

  float e[ORVO_FEATURE_NUMBER];
  const orvo::deviation_summary d = orvo::deviations(&axis_features[0][0], st.feature_mean, st.feature_std, e);

  float t_max = d.max * s;
  t_max = t_max / st.max_dev_limit;
  t_max = t_max - 1.0f;
  t_max = t_max * 2.0f;
  t_max = t_max * st.max_dev_weight;
  const float c_max = orvo::min_rule(orvo::raise_to_at_least(t_max, 0.0f), 2.0f);

  float t_mean = d.mean * s;
  t_mean = t_mean / st.mean_dev_limit;
  t_mean = t_mean - 1.0f;
  t_mean = t_mean * 2.0f;
  t_mean = t_mean * st.mean_dev_weight;

  const float u = (t_mean + c_max) * g;
  const float c = orvo::min_rule(orvo::raise_to_at_least(u, 0.0f), 10.0f);

  const float score = (10.0f - c) * 10.0f;
  *similarity = static_cast<uint8_t>(static_cast<unsigned>(score));
  return ORVO_OK;
}
