// Detection: a buffer's deviation from the learnt statistics, scaled and
// set against the learnt limits, mapped to a similarity from 0 to 100.
#include "orvo_internal.h"
#include "orvo_math.h"
#include "orvo_scale.h"

namespace {

// What *similarity holds whenever detect returns anything but ORVO_OK.
constexpr uint8_t kNoSimilarity = 255;

// The bounds of the sensitivity scale, in single precision.
constexpr float kScaleMin = 0.01f;  // bits 0x3C23D70A
constexpr float kScaleMax = 100.0f;

// The factor that turns the scale into the gain of the penalty, and that
// gain at either bound of the scale.
constexpr float kPenaltyGainPerScale = 1.5f;
constexpr float kPenaltyGainAtScaleMax = 150.0f;
constexpr float kPenaltyGainAtScaleMin = 0.015f;  // bits 0x3C75C28F
static_assert(kPenaltyGainAtScaleMax == kScaleMax * kPenaltyGainPerScale);
static_assert(kPenaltyGainAtScaleMin == kScaleMin * kPenaltyGainPerScale);

// The factor applied to a scaled deviation's excess over its limit, in
// units of the limit, ahead of its weight.
constexpr float kExcessFactor = 2.0f;
// A scaled deviation exactly at its limit, in units of the limit.
constexpr float kAtLimit = 1.0f;
// The range of what the largest deviation adds to the penalty.
constexpr float kMaxDevTermFloor = 0.0f;
constexpr float kMaxDevTermCap = 2.0f;
// The range of the penalty; at its cap the similarity is 0.
constexpr float kPenaltyFloor = 0.0f;
constexpr float kPenaltyCap = 10.0f;
// Similarity points per point of penalty below the cap.
constexpr float kSimilarityPerPenaltyPoint = 10.0f;

}  // namespace

extern "C" orvo_state orvo_anomalydetection_detect(float* buffer, uint8_t* similarity) {
  detector_state_t& state = detector_state;
  *similarity = kNoSimilarity;

  const uint8_t status = state.status;
  if (status == ORVO_KNOWLEDGE_BUFFER_ERROR || status == ORVO_NOT_ENOUGH_CALL_TO_LEARNING ||
      status == ORVO_UNKNOWN_ERROR) {
    return static_cast<orvo_state>(status);
  }
  if (state.learn_count < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING) {
    state.status = ORVO_NOT_ENOUGH_CALL_TO_LEARNING;
    return ORVO_NOT_ENOUGH_CALL_TO_LEARNING;
  }

  extract_axis_features(buffer);

  // sensitivity * 2.12 in double precision, rounded to float.
  float scale = orvo::scale_product(sensitivity);
  float penalty_gain;
  if (scale >= kScaleMin && scale <= kScaleMax) {
    last_scale = scale;
    penalty_gain = scale * kPenaltyGainPerScale;
  } else if (scale > kScaleMax) {
    scale = kScaleMax;
    last_scale = kScaleMax;
    penalty_gain = kPenaltyGainAtScaleMax;
  } else if (scale > 0.0f) {
    scale = kScaleMin;
    last_scale = kScaleMin;
    penalty_gain = kPenaltyGainAtScaleMin;
  } else {
    // Zero, negative or NaN: fall back on the last accepted scale.
    scale = last_scale;
    penalty_gain = last_scale * kPenaltyGainPerScale;
  }

  float feature_deviation[ORVO_FEATURE_NUMBER];
  const orvo::deviation_summary deviation =
      orvo::deviations(&axis_features[0][0], state.feature_mean, state.feature_std, feature_deviation);

  // Each scaled deviation's excess over its limit, in units of the limit:
  // 0 at the limit, negative below it. The largest deviation's term is held
  // to its range; the mean's is not, so it may offset the other.
  float max_excess = deviation.max * scale;
  max_excess = max_excess / state.max_dev_limit;
  max_excess = max_excess - kAtLimit;
  max_excess = max_excess * kExcessFactor;
  max_excess = max_excess * state.max_dev_weight;
  const float max_dev_term = orvo::min_rule(orvo::raise_to_at_least(max_excess, kMaxDevTermFloor), kMaxDevTermCap);

  float mean_excess = deviation.mean * scale;
  mean_excess = mean_excess / state.mean_dev_limit;
  mean_excess = mean_excess - kAtLimit;
  mean_excess = mean_excess * kExcessFactor;
  mean_excess = mean_excess * state.mean_dev_weight;

  const float penalty = (mean_excess + max_dev_term) * penalty_gain;
  const float capped_penalty = orvo::min_rule(orvo::raise_to_at_least(penalty, kPenaltyFloor), kPenaltyCap);

  const float score = (kPenaltyCap - capped_penalty) * kSimilarityPerPenaltyPoint;
  *similarity = static_cast<uint8_t>(static_cast<unsigned>(score));
  return ORVO_OK;
}
