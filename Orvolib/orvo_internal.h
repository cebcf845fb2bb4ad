/*
 * The library's persistent state and private globals. Not part of the
 * public interface: the library's own sources include it, and so do tests
 * that need to read or set a field.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Orvolib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per axis, the peak of the buffer's first half and that of its second. */
#define ORVO_FEATURES_PER_AXIS 2
#define ORVO_FEATURE_NUMBER (ORVO_FEATURES_PER_AXIS * AXIS_NUMBER)

/* The one state record. On the target it lives in the section .orvo, which
 * start-up neither loads nor clears: only init gives the fields values. */
typedef struct detector_state_t {
  uint8_t status;       /* an orvo_state */
  uint32_t learn_count; /* learn calls since init that passed the init check */
  uint8_t init_done;    /* 1 once init has run */
  uint32_t score_count; /* learn calls that updated the deviation averages */
  float max_dev_avg;
  float mean_dev_avg;
  float max_dev_weight;
  float mean_dev_weight;
  float limit_gain;
  float max_dev_limit;
  float mean_dev_limit;
  float feature_mean[ORVO_FEATURE_NUMBER];
  float feature_std[ORVO_FEATURE_NUMBER];
} detector_state_t;

extern detector_state_t detector_state;

/* Sensitivity factor; detect multiplies it by 2.12 to form its scale. */
extern float sensitivity;
/* The last scale that detect accepted. */
extern float last_scale;
/* One axis of the current buffer, copied out by the feature extraction. */
extern float axis_scratch[DATA_INPUT_USER];
/* The six features of the latest buffer: [axis][half]. */
extern float axis_features[AXIS_NUMBER][ORVO_FEATURES_PER_AXIS];

/* Reduces a buffer to its six features in axis_features. */
void extract_axis_features(const float* buffer);
#if defined(__SSE2__)
/* Where SSE2 is at hand, extract_axis_features is made of two passes with
 * the same results: the vector pass, which returns false (and sets nothing)
 * for a buffer it cannot take exactly, and the pass written for the
 * Cortex-M4, which takes every buffer. */
bool extract_axis_features_sse2(const float* buffer);
void extract_axis_features_exact(const float* buffer);
#endif

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(detector_state_t) == 92, "detector_state is 92 bytes");
static_assert(offsetof(detector_state_t, status) == 0, "layout");
static_assert(offsetof(detector_state_t, learn_count) == 4, "layout");
static_assert(offsetof(detector_state_t, init_done) == 8, "layout");
static_assert(offsetof(detector_state_t, score_count) == 12, "layout");
static_assert(offsetof(detector_state_t, max_dev_avg) == 16, "layout");
static_assert(offsetof(detector_state_t, mean_dev_avg) == 20, "layout");
static_assert(offsetof(detector_state_t, max_dev_weight) == 24, "layout");
static_assert(offsetof(detector_state_t, mean_dev_weight) == 28, "layout");
static_assert(offsetof(detector_state_t, limit_gain) == 32, "layout");
static_assert(offsetof(detector_state_t, max_dev_limit) == 36, "layout");
static_assert(offsetof(detector_state_t, mean_dev_limit) == 40, "layout");
static_assert(offsetof(detector_state_t, feature_mean) == 44, "layout");
static_assert(offsetof(detector_state_t, feature_std) == 68, "layout");
#endif
