// The state record, the library's private globals and init.
#include "orvo_internal.h"

extern "C" {

#if defined(__arm__) && !defined(__linux__)
// Start-up neither loads nor clears this section; init sets every field.
__attribute__((section(".orvo"))) detector_state_t detector_state;
#else
detector_state_t detector_state;
#endif

float sensitivity = 1.0f;
float last_scale;
float axis_scratch[DATA_INPUT_USER];
float axis_features[AXIS_NUMBER][2];

orvo_state orvo_anomalydetection_init(void) {
  detector_state_t& st = detector_state;
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    st.feature_mean[i] = 0.0f;
    st.feature_std[i] = 0.0f;
  }
  st.max_dev_avg = 0.0f;
  st.mean_dev_avg = 0.0f;
  st.score_count = 0;

  st.max_dev_limit = 3.0f;
  st.mean_dev_limit = 1.0f;

  st.limit_gain = 0.76f;
  st.max_dev_weight = 0.28f;
  st.mean_dev_weight = 0.85f;

  last_scale = 2.12f;

  st.init_done = 1;
  st.status = ORVO_OK;

  // Self-test of the floating-point support through the replaceable
  // _fminf: a toolchain or run-time whose minimum is broken shows here.
  const float smaller = 1.1f;
  const float larger = 2.1f;
  float r = _fminf(smaller, larger);
  if (!(r == smaller)) {
    st.status = ORVO_COMPILER_ERROR;
  }

  st.learn_count = 0;
  return static_cast<orvo_state>(st.status);
}

}  // extern "C"
