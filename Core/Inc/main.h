/*
 * The application module: board pin names, the bus layer's error codes,
 * and the application's globals and functions shared with the board code
 * (and, in the host build, with the simulated board and the tests). The
 * console's part is in console.h.
 */
#pragma once

#include "console.h"
#include "stm32f4xx_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Board pins. The debug pins are named only; the firmware leaves them in
 * their reset function. */
#define B1_Pin GPIO_PIN_13
#define B1_GPIO_Port GPIOC
#define USART_TX_Pin GPIO_PIN_2
#define USART_TX_GPIO_Port GPIOA
#define USART_RX_Pin GPIO_PIN_3
#define USART_RX_GPIO_Port GPIOA
#define LD2_Pin GPIO_PIN_5
#define LD2_GPIO_Port GPIOA
#define TMS_Pin GPIO_PIN_13
#define TMS_GPIO_Port GPIOA
#define TCK_Pin GPIO_PIN_14
#define TCK_GPIO_Port GPIOA
#define SWO_Pin GPIO_PIN_3
#define SWO_GPIO_Port GPIOB

/* Results of the bus layer (BSP_I2C1_ReadReg / BSP_I2C1_WriteReg). Only
 * NONE, PERIPH_FAILURE and BUS_ACKNOWLEDGE_FAILURE are produced. */
#define BSP_ERROR_NONE 0
#define BSP_ERROR_NO_INIT -1
#define BSP_ERROR_WRONG_PARAM -2
#define BSP_ERROR_BUSY -3
#define BSP_ERROR_PERIPH_FAILURE -4
#define BSP_ERROR_COMPONENT_FAILURE -5
#define BSP_ERROR_UNKNOWN_FAILURE -6
#define BSP_ERROR_UNKNOWN_COMPONENT -7
#define BSP_ERROR_BUS_FAILURE -8
#define BSP_ERROR_CLOCK_FAILURE -9
#define BSP_ERROR_MSP_FAILURE -10
#define BSP_ERROR_FEATURE_NOT_SUPPORTED -11
#define BSP_ERROR_BUS_TRANSACTION_FAILURE -100
#define BSP_ERROR_BUS_ARBITRATION_LOSS -101
#define BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE -102
#define BSP_ERROR_BUS_PROTOCOL_FAILURE -103
#define BSP_ERROR_BUS_MODE_FAULT -104
#define BSP_ERROR_BUS_FRAME_ERROR -105
#define BSP_ERROR_BUS_CRC_ERROR -106
#define BSP_ERROR_BUS_DMA_FAILURE -107

/* Timeout of every accelerometer bus operation, in ms. */
#define BUS_I2C1_POLL_TIMEOUT 0x1000U
/* Learning buffers before detection starts. */
#define LEARNING_ITERATIONS 10
/* First output register of the accelerometer (X low byte). */
#define OUTX_BASE 0x28U

/* The accelerometer's bus handle, set up by the configuration. */
extern I2C_HandleTypeDef hi2c1;

/* The sample buffer: 256 samples of x, y, z, sample-major. */
extern float input_user_buffer[768];

/* The latest sample's raw bytes and readings; never reset. */
extern uint8_t s00, s01, s10, s11, s20, s21;
extern int16_t acc_x, acc_y, acc_z;

/* Masks interrupts and stops for good; the stop for a failed board
 * configuration. */
#ifdef __cplusplus
[[noreturn]]
#endif
void Error_Handler(void);
void SystemClock_Config(void);

int32_t BSP_I2C1_WriteReg(uint16_t DevAddr, uint16_t Reg, uint8_t* pData, uint16_t Length);
int32_t BSP_I2C1_ReadReg(uint16_t DevAddr, uint16_t Reg, uint8_t* pData, uint16_t Length);
void acc_reg_write(uint8_t reg, uint8_t val);
void acc_reg_read(uint8_t reg, uint8_t* val, uint16_t len);
void monitor_acc(void);
void fill_buffer(float* input_buffer);
void my_wait(int32_t loop_count);

#ifdef VIBRANE_HOST
/* In the host build the application's main is compiled under this name,
 * so that the simulated board can run it from its own entry point. */
int vibrane_firmware_main(void);
#endif

#ifdef __cplusplus
}
#endif
