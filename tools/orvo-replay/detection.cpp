#include "detection.h"

#include "orvo_internal.h"
#include "orvo_math.h"

namespace replay {

static_assert(kDeviations == ORVO_FEATURE_NUMBER);

Detection detect(float* buffer) {
  Detection d;
  d.status = orvo_anomalydetection_detect(buffer, &d.similarity);
  if (d.status == ORVO_OK) {
    // The deviations exactly as detection formed them: the features it just
    // extracted against the statistics it read.
    orvo::deviations(&axis_features[0][0], detector_state.feature_mean, detector_state.feature_std,
                     d.deviations.data());
    d.explained = true;
  }
  return d;
}

}  // namespace replay
