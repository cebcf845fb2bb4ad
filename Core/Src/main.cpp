/*
 * The application: board bring-up, the accelerometer's identity check and
 * configuration, ten learning buffers, then an endless loop that scores
 * every buffer and prints its similarity on the console.
 *
 * Also here: the accelerometer's register access and sampling, and the
 * board's clock and peripheral configuration with its stop for failures.
 * The console (USART2 and standard output) is in console.cpp.
 */
#include "main.h"

#include <stdio.h>

#include "Orvolib.h"

/* Accelerometer on I2C1: 7-bit address 0x6A, 8-bit forms for the write and
 * read phases. */
#define ACC_WRITE_ADDRESS 0xD4U
#define ACC_READ_ADDRESS 0xD5U
#define ACC_WHO_AM_I_REG 0x0FU
#define ACC_WHO_AM_I_VALUE 0x22U
#define ACC_CTRL_REG 0x10U
#define ACC_CTRL_VALUE 0x50U

/* Busy-wait iterations after each sample. */
#define SAMPLE_WAIT_LOOPS 13050

extern "C" {

I2C_HandleTypeDef hi2c1;

float input_user_buffer[DATA_INPUT_USER * AXIS_NUMBER];

uint8_t s00, s01, s10, s11, s20, s21;
int16_t acc_x, acc_y, acc_z;

}  // extern "C"

namespace {

void MX_GPIO_Init(void);
void MX_I2C1_Init(void);

}  // namespace

int main(void) {
  uint8_t who_am_i = 0U;  // a failed identity read leaves 0 and prints "00"
  orvo_state error_code;
  uint16_t iteration = 0U;
  uint8_t similarity = 0U;
  int32_t cnt = 0;

  (void)HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_I2C1_Init();
  console_init();

  acc_reg_read(ACC_WHO_AM_I_REG, &who_am_i, 1U);
  if (who_am_i != ACC_WHO_AM_I_VALUE) {
    // Not the expected device: report it about once a second, forever.
    for (;;) {
      HAL_Delay(1000U);
      printf("Error: who_am_i not recognized (%02x)\r\n", who_am_i);
    }
  }

  acc_reg_write(ACC_CTRL_REG, ACC_CTRL_VALUE);
  puts("Hello World !!!\r");

  error_code = orvo_anomalydetection_init();
  if (error_code != ORVO_OK) {
    puts("Error: ORVO not recognized\r");
  }

  for (iteration = 0U; iteration < LEARNING_ITERATIONS; iteration++) {
    printf("Learning process (%d)\r\n", static_cast<int>(iteration));
    fill_buffer(input_user_buffer);
    (void)orvo_anomalydetection_learn(input_user_buffer);
  }

  for (;;) {
    fill_buffer(input_user_buffer);
    (void)orvo_anomalydetection_detect(input_user_buffer, &similarity);
    printf("Prediction process (%d), similarity (%d)\r\n", static_cast<int>(cnt), static_cast<int>(similarity));
    // The count wraps instead of overflowing after 2^31 lines.
    cnt = static_cast<int32_t>(static_cast<uint32_t>(cnt) + 1U);
  }
}

extern "C" {

/* ------------------------------------------------------------------------
 * Accelerometer access and sampling
 * --------------------------------------------------------------------- */

int32_t BSP_I2C1_WriteReg(uint16_t DevAddr, uint16_t Reg, uint8_t* pData, uint16_t Length) {
  int32_t ret = BSP_ERROR_NONE;
  if (HAL_I2C_Mem_Write(&hi2c1, DevAddr, Reg, I2C_MEMADD_SIZE_8BIT, pData, Length, BUS_I2C1_POLL_TIMEOUT) != HAL_OK) {
    ret = HAL_I2C_GetError(&hi2c1) == HAL_I2C_ERROR_AF ? BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE : BSP_ERROR_PERIPH_FAILURE;
  }
  return ret;
}

int32_t BSP_I2C1_ReadReg(uint16_t DevAddr, uint16_t Reg, uint8_t* pData, uint16_t Length) {
  int32_t ret = BSP_ERROR_NONE;
  if (HAL_I2C_Mem_Read(&hi2c1, DevAddr, Reg, I2C_MEMADD_SIZE_8BIT, pData, Length, BUS_I2C1_POLL_TIMEOUT) != HAL_OK) {
    ret = HAL_I2C_GetError(&hi2c1) == HAL_I2C_ERROR_AF ? BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE : BSP_ERROR_PERIPH_FAILURE;
  }
  return ret;
}

void acc_reg_write(uint8_t reg, uint8_t val) {
  uint8_t data = val;
  (void)BSP_I2C1_WriteReg(ACC_WRITE_ADDRESS, reg, &data, 1U);
}

void acc_reg_read(uint8_t reg, uint8_t* val, uint16_t len) { (void)BSP_I2C1_ReadReg(ACC_READ_ADDRESS, reg, val, len); }

void my_wait(int32_t loop_count) {
  volatile int32_t sum = 0;
  volatile int32_t data = 0;
  while (data < loop_count) {
    // The shift is done unsigned: the value is only there to be stored.
    sum = static_cast<int32_t>(static_cast<uint32_t>(data) << 8U);
    data = data + 1;
    board_counted_wait_point(&data, loop_count);
  }
  (void)sum;
}

void monitor_acc(void) {
  acc_reg_read(OUTX_BASE + 0U, &s00, 1U);
  acc_reg_read(OUTX_BASE + 1U, &s01, 1U);
  acc_reg_read(OUTX_BASE + 2U, &s10, 1U);
  acc_reg_read(OUTX_BASE + 3U, &s11, 1U);
  acc_reg_read(OUTX_BASE + 4U, &s20, 1U);
  acc_reg_read(OUTX_BASE + 5U, &s21, 1U);

  // Low byte at the lower register; the 16 bits are two's complement.
  acc_x = static_cast<int16_t>(static_cast<uint16_t>((s01 << 8U) | s00));
  acc_y = static_cast<int16_t>(static_cast<uint16_t>((s11 << 8U) | s10));
  acc_z = static_cast<int16_t>(static_cast<uint16_t>((s21 << 8U) | s20));

  HAL_GPIO_TogglePin(LD2_GPIO_Port, LD2_Pin);
  my_wait(SAMPLE_WAIT_LOOPS);
}

void fill_buffer(float* input_buffer) {
  for (uint32_t i = 0U; i < DATA_INPUT_USER; i++) {
    monitor_acc();
    input_buffer[AXIS_NUMBER * i + 0U] = static_cast<float>(acc_x);
    input_buffer[AXIS_NUMBER * i + 1U] = static_cast<float>(acc_y);
    input_buffer[AXIS_NUMBER * i + 2U] = static_cast<float>(acc_z);
  }
}

/* ------------------------------------------------------------------------
 * Clock and peripheral configuration
 * --------------------------------------------------------------------- */

/* 84 MHz from the PLL on the 16 MHz HSI: /16 * 336 / 4; APB1 at 42 MHz,
 * APB2 at 84 MHz, two flash wait states. */
void SystemClock_Config(void) {
  RCC_OscInitTypeDef RCC_OscInitStruct = {};
  RCC_ClkInitTypeDef RCC_ClkInitStruct = {};

  __HAL_RCC_PWR_CLK_ENABLE();
  __HAL_PWR_VOLTAGESCALING_CONFIG(PWR_REGULATOR_VOLTAGE_SCALE2);

  RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSI;
  RCC_OscInitStruct.HSIState = RCC_HSI_ON;
  RCC_OscInitStruct.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  RCC_OscInitStruct.PLL.PLLState = RCC_PLL_ON;
  RCC_OscInitStruct.PLL.PLLSource = RCC_PLLSOURCE_HSI;
  RCC_OscInitStruct.PLL.PLLM = 16;
  RCC_OscInitStruct.PLL.PLLN = 336;
  RCC_OscInitStruct.PLL.PLLP = RCC_PLLP_DIV4;
  RCC_OscInitStruct.PLL.PLLQ = 7;
  if (HAL_RCC_OscConfig(&RCC_OscInitStruct) != HAL_OK) {
    Error_Handler();
  }

  RCC_ClkInitStruct.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  RCC_ClkInitStruct.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  RCC_ClkInitStruct.AHBCLKDivider = RCC_SYSCLK_DIV1;
  RCC_ClkInitStruct.APB1CLKDivider = RCC_HCLK_DIV2;
  RCC_ClkInitStruct.APB2CLKDivider = RCC_HCLK_DIV1;
  if (HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_2) != HAL_OK) {
    Error_Handler();
  }
}

void Error_Handler(void) {
  __disable_irq();
  board_halt("Error_Handler");
}

}  // extern "C"

namespace {

/* LED LD2 (PA5) an output starting low; button B1 (PC13) an input whose
 * falling edge sets EXTI line 13 (its interrupt stays disabled in the
 * NVIC). */
void MX_GPIO_Init(void) {
  GPIO_InitTypeDef GPIO_InitStruct = {};

  __HAL_RCC_GPIOC_CLK_ENABLE();
  __HAL_RCC_GPIOH_CLK_ENABLE();
  __HAL_RCC_GPIOA_CLK_ENABLE();
  __HAL_RCC_GPIOB_CLK_ENABLE();

  // Level first, so the pin drives low from the moment it is an output.
  HAL_GPIO_WritePin(LD2_GPIO_Port, LD2_Pin, GPIO_PIN_RESET);

  GPIO_InitStruct.Pin = B1_Pin;
  GPIO_InitStruct.Mode = GPIO_MODE_IT_FALLING;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  HAL_GPIO_Init(B1_GPIO_Port, &GPIO_InitStruct);

  GPIO_InitStruct.Pin = LD2_Pin;
  GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
  HAL_GPIO_Init(LD2_GPIO_Port, &GPIO_InitStruct);
}

/* I2C1 master, 100 kHz standard mode, 7-bit addressing. */
void MX_I2C1_Init(void) {
  hi2c1.Instance = I2C1;
  hi2c1.Init.ClockSpeed = 100000;
  hi2c1.Init.DutyCycle = I2C_DUTYCYCLE_2;
  hi2c1.Init.OwnAddress1 = 0;
  hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
  hi2c1.Init.DualAddressMode = I2C_DUALADDRESS_DISABLE;
  hi2c1.Init.OwnAddress2 = 0;
  hi2c1.Init.GeneralCallMode = I2C_GENERALCALL_DISABLE;
  hi2c1.Init.NoStretchMode = I2C_NOSTRETCH_DISABLE;
  if (HAL_I2C_Init(&hi2c1) != HAL_OK) {
    Error_Handler();
  }
}

}  // namespace
