/*
 * I2C master, polled: initialisation with the bus timing derived from
 * PCLK1, and memory-style register reads and writes.
 */
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t ClockSpeed;      /* SCL frequency in Hz, up to 400000 */
  uint32_t DutyCycle;       /* fast-mode duty cycle: I2C_DUTYCYCLE_2 or _16_9 */
  uint32_t OwnAddress1;     /* own address (slave role), 7 or 10 bits */
  uint32_t AddressingMode;  /* I2C_ADDRESSINGMODE_7BIT or _10BIT */
  uint32_t DualAddressMode; /* I2C_DUALADDRESS_DISABLE or _ENABLE */
  uint32_t OwnAddress2;     /* second own address, 7 bits */
  uint32_t GeneralCallMode; /* I2C_GENERALCALL_DISABLE or _ENABLE */
  uint32_t NoStretchMode;   /* I2C_NOSTRETCH_DISABLE or _ENABLE */
} I2C_InitTypeDef;

typedef enum {
  HAL_I2C_STATE_RESET = 0x00U,   /* not yet initialised */
  HAL_I2C_STATE_READY = 0x20U,   /* initialised, idle */
  HAL_I2C_STATE_BUSY = 0x24U,    /* initialisation running */
  HAL_I2C_STATE_BUSY_TX = 0x21U, /* transmit running */
  HAL_I2C_STATE_BUSY_RX = 0x22U, /* receive running */
  HAL_I2C_STATE_ABORT = 0x60U,
  HAL_I2C_STATE_TIMEOUT = 0xA0U,
  HAL_I2C_STATE_ERROR = 0xE0U
} HAL_I2C_StateTypeDef;

typedef enum {
  HAL_I2C_MODE_NONE = 0x00U,
  HAL_I2C_MODE_MASTER = 0x10U,
  HAL_I2C_MODE_SLAVE = 0x20U,
  HAL_I2C_MODE_MEM = 0x40U
} HAL_I2C_ModeTypeDef;

#define HAL_I2C_ERROR_NONE 0x00000000U
#define HAL_I2C_ERROR_BERR 0x00000001U    /* bus error */
#define HAL_I2C_ERROR_ARLO 0x00000002U    /* arbitration lost */
#define HAL_I2C_ERROR_AF 0x00000004U      /* no acknowledge */
#define HAL_I2C_ERROR_OVR 0x00000008U     /* overrun */
#define HAL_I2C_ERROR_TIMEOUT 0x00000020U /* a step overdue */
#define HAL_I2C_ERROR_SIZE 0x00000040U

typedef struct {
  I2C_TypeDef* Instance;
  I2C_InitTypeDef Init;
  uint8_t* pBuffPtr;  /* next byte of the transfer */
  uint16_t XferSize;  /* bytes in the transfer */
  uint16_t XferCount; /* bytes still to go */
  uint32_t PreviousState;
  HAL_LockTypeDef Lock;
  HAL_I2C_StateTypeDef State;
  HAL_I2C_ModeTypeDef Mode;
  uint32_t ErrorCode; /* HAL_I2C_ERROR_* bits */
  uint32_t Devaddress;
  uint32_t Memaddress;
  uint32_t MemaddSize;
} I2C_HandleTypeDef;

#define I2C_DUTYCYCLE_2 0x00000000U
#define I2C_DUTYCYCLE_16_9 I2C_CCR_DUTY
#define I2C_ADDRESSINGMODE_7BIT 0x00004000U
#define I2C_ADDRESSINGMODE_10BIT (I2C_OAR1_ADDMODE | 0x00004000U)
#define I2C_DUALADDRESS_DISABLE 0x00000000U
#define I2C_DUALADDRESS_ENABLE I2C_OAR2_ENDUAL
#define I2C_GENERALCALL_DISABLE 0x00000000U
#define I2C_GENERALCALL_ENABLE I2C_CR1_ENGC
#define I2C_NOSTRETCH_DISABLE 0x00000000U
#define I2C_NOSTRETCH_ENABLE I2C_CR1_NOSTRETCH

#define I2C_MEMADD_SIZE_8BIT 0x00000001U
#define I2C_MEMADD_SIZE_16BIT 0x00000010U

/* How long the bus may stay busy before a transfer gives up, in ms. */
#define I2C_TIMEOUT_BUSY_FLAG 25U

/* Highest SCL frequency of standard mode; above it the bus runs in fast
 * mode. */
#define I2C_STANDARD_MODE_MAX_CLK 100000U
#define I2C_MIN_PCLK_FREQ_STANDARD 2000000U
#define I2C_MIN_PCLK_FREQ_FAST 4000000U

/* Calls HAL_I2C_MspInit while the handle is in its reset state, then sets
 * the timing from PCLK1 and enables the peripheral. HAL_ERROR for a null
 * handle, a clock speed of 0 or above 400 kHz, or a PCLK1 below 2 MHz
 * (standard mode) or 4 MHz (fast mode) or above 50 MHz. */
HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c);
void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c);

/* Memory-style transfers: the register address (1 or 2 bytes), then Size
 * data bytes. DevAddress is the 8-bit bus address; its bit 0 is set by the
 * transfer for each phase (cleared for the write phases, set for the read
 * phase). Every wait is bounded by Timeout ms counted from the call's
 * start. HAL_BUSY when the handle is not ready or the bus stays busy
 * I2C_TIMEOUT_BUSY_FLAG ms; HAL_ERROR on no acknowledge, a lost
 * arbitration, a bus error or a step overdue (see HAL_I2C_GetError). */
HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout);
HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                   uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout);

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c);
/* The error bits of the last transfer; cleared when a transfer passes its
 * bus-busy check. */
uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c);

#ifdef __cplusplus
}
#endif
