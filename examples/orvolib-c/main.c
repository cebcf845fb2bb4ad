/*
 * Orvolib from C, as an application links the installed library: learns
 * ten buffers of a steady vibration, then scores one more buffer of it and
 * one whose vibration has grown. Prints both similarities; exits with 0
 * when the grown vibration scores lower.
 */
#include <stdint.h>
#include <stdio.h>

#include "Orvolib.h"

static float buffer[DATA_INPUT_USER * AXIS_NUMBER];

/* Readings of a machine turning at a steady speed: a triangle wave per
 * axis of the given amplitude, gravity on z, and a little noise. */
static void fill(uint32_t seed, int amplitude) {
  uint32_t noise = seed * 2654435761u + 1u;
  for (int i = 0; i < DATA_INPUT_USER; ++i) {
    const int phase = i % 32;
    const int wave = (phase < 16 ? phase : 32 - phase) - 8;
    for (int axis = 0; axis < AXIS_NUMBER; ++axis) {
      noise = noise * 1103515245u + 12345u;
      const int jitter = (int)((noise >> 16) % 9u) - 4;
      const int offset = axis == 2 ? 256 : 0;
      buffer[i * AXIS_NUMBER + axis] = (float)(offset + wave * amplitude / 8 + jitter);
    }
  }
}

int main(void) {
  if (orvo_anomalydetection_init() != ORVO_OK) {
    fprintf(stderr, "orvolib-c: init failed\n");
    return 1;
  }
  orvo_state status = ORVO_OK;
  for (uint32_t i = 0; i < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING; ++i) {
    fill(i, 40);
    status = orvo_anomalydetection_learn(buffer);
  }
  if (status != ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE) {
    fprintf(stderr, "orvolib-c: learning ended with status %d\n", (int)status);
    return 1;
  }
  uint8_t steady = 0;
  uint8_t grown = 0;
  fill(100, 40);
  const orvo_state first = orvo_anomalydetection_detect(buffer, &steady);
  fill(101, 160);
  const orvo_state second = orvo_anomalydetection_detect(buffer, &grown);
  if (first != ORVO_OK || second != ORVO_OK) {
    fprintf(stderr, "orvolib-c: detection failed\n");
    return 1;
  }
  printf("steady similarity %u, grown vibration %u\n", (unsigned)steady, (unsigned)grown);
  return grown < steady ? 0 : 1;
}
