/*
 * Orvolib: anomaly detection on buffers of three-axis accelerometer samples.
 *
 * A buffer is DATA_INPUT_USER samples of AXIS_NUMBER floats, sample-major
 * (x at 3i, y at 3i + 1, z at 3i + 2), each the raw signed 16-bit reading
 * converted to float. Call orvo_anomalydetection_init once, then
 * orvo_anomalydetection_learn at least
 * MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING times, then
 * orvo_anomalydetection_detect as often as wanted. The library is not
 * reentrant and never allocates; usable from C and C++.
 */
#pragma once

#include <stdint.h>

#define AXIS_NUMBER 3
#define DATA_INPUT_USER 256
#define MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING 10

/* Status codes, stored and returned as one unsigned byte. */
#ifdef __cplusplus
enum orvo_state : uint8_t {
#else
typedef uint8_t orvo_state;
enum {
#endif
  ORVO_OK = 0,
  ORVO_INIT_FCT_NOT_CALLED = 123,
  ORVO_KNOWLEDGE_BUFFER_ERROR = 125,
  ORVO_NOT_ENOUGH_CALL_TO_LEARNING = 126,
  ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE = 127,
  ORVO_UNKNOWN_ERROR = 128,
  ORVO_COMPILER_ERROR = 129
};

#ifdef __cplusplus
extern "C" {
#endif

/* Resets all learning and runs the floating-point self-test.
 * Returns ORVO_OK, or ORVO_COMPILER_ERROR when the self-test fails (the
 * reset is done either way and the library keeps working). */
orvo_state orvo_anomalydetection_init(void);

/* Folds one buffer of normal motion into the learnt statistics. The buffer
 * is only read. Returns ORVO_INIT_FCT_NOT_CALLED, or
 * ORVO_NOT_ENOUGH_CALL_TO_LEARNING for the first nine calls after init and
 * ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE from the tenth on. */
orvo_state orvo_anomalydetection_learn(float* buffer);

/* Scores one buffer against what was learnt. *similarity receives 0 to 100
 * when the result is ORVO_OK and 255 otherwise. */
orvo_state orvo_anomalydetection_detect(float* buffer, uint8_t* similarity);

/* The smaller of two floats by the standard fminf rules. The library's
 * definition is weak and only calls fminf; an application may supply its
 * own. Only init's self-test calls it. */
float _fminf(float a, float b);

#ifdef __cplusplus
}
#endif
