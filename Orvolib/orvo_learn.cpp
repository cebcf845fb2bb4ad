// Learning: running means and standard deviations of the six features, and
// from the third call on the running averages of the buffers' deviations
// from those statistics, which give the two limits that detection uses.
#include <math.h>

#include "orvo_internal.h"
#include "orvo_math.h"

extern "C" orvo_state orvo_anomalydetection_learn(float* buffer) {
  detector_state_t& st = detector_state;
  if (st.init_done != 1) {
    st.status = ORVO_INIT_FCT_NOT_CALLED;
    return ORVO_INIT_FCT_NOT_CALLED;
  }

  extract_axis_features(buffer);
  const float* x = &axis_features[0][0];

  const uint32_t n = st.learn_count + 1u;
  st.learn_count = n;

  if (n > 2u) {
    float e[ORVO_FEATURE_NUMBER];
    const orvo::deviation_summary d = orvo::deviations(x, st.feature_mean, st.feature_std, e);

    st.score_count = st.score_count + 1u;
    const float c = static_cast<float>(st.score_count);
    st.max_dev_avg = (d.max - st.max_dev_avg) / c + st.max_dev_avg;
    st.mean_dev_avg = (d.mean - st.mean_dev_avg) / c + st.mean_dev_avg;

    float t = st.mean_dev_avg * st.limit_gain;
    st.mean_dev_limit = orvo::min_rule(orvo::raise_to_at_least(t, 1.0f), 5.0f);
    t = st.max_dev_avg * st.limit_gain;
    st.max_dev_limit = orvo::min_rule(orvo::raise_to_at_least(t, 3.0f), 100.0f);
  }

  // The divisor counts init's zero mean and zero spread as one sample.
  const float D = static_cast<float>(n + 1u);
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    const float m = st.feature_mean[i];
    const float s = st.feature_std[i];
    const float xi = x[i];
    const float q = m * m + s * s;
    const float m2 = (xi - m) / D + m;
    const float q2 = (xi * xi - q) / D + q;
    const float v = q2 - m2 * m2;
    st.feature_mean[i] = m2;
    st.feature_std[i] = (v >= 0.0f) ? sqrtf(v) : 0.0f;
  }

  st.status = (n > 9u) ? ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE : ORVO_NOT_ENOUGH_CALL_TO_LEARNING;
  return static_cast<orvo_state>(st.status);
}
