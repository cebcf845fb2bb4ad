/*
 * Common definitions of the HAL: status codes, the handle lock and small
 * helpers shared by every driver.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stm32f4xx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_OK = 0x00U, HAL_ERROR = 0x01U, HAL_BUSY = 0x02U, HAL_TIMEOUT = 0x03U } HAL_StatusTypeDef;

typedef enum { HAL_UNLOCKED = 0x00U, HAL_LOCKED = 0x01U } HAL_LockTypeDef;

/* A timeout of HAL_MAX_DELAY never expires. */
#define HAL_MAX_DELAY 0xFFFFFFFFU

#define UNUSED(x) ((void)(x))

/* Handle lock: a second operation on a handle that is in use answers
 * HAL_BUSY. There is one thread of control, so no atomic operation is
 * needed. */
#define __HAL_LOCK(h)              \
  do {                             \
    if ((h)->Lock == HAL_LOCKED) { \
      return HAL_BUSY;             \
    }                              \
    (h)->Lock = HAL_LOCKED;        \
  } while (0)

#define __HAL_UNLOCK(h)       \
  do {                        \
    (h)->Lock = HAL_UNLOCKED; \
  } while (0)

#ifdef __cplusplus
}
#endif
