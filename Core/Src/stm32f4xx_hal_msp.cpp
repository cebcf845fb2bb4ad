/*
 * The board's low-level hooks, called back by the HAL's init functions:
 * clocks and pins of the peripherals this board uses.
 */
#include "i2c_bus_recovery.h"
#include "main.h"

namespace {

// Hands `pins` of `port` to their peripheral: alternate function
// `alternate` in the given output mode and speed, no internal pull.
void route_pins(GPIO_TypeDef* port, uint32_t pins, uint32_t mode, uint32_t speed, uint32_t alternate) {
  GPIO_InitTypeDef GPIO_InitStruct = {};
  GPIO_InitStruct.Pin = pins;
  GPIO_InitStruct.Mode = mode;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = speed;
  GPIO_InitStruct.Alternate = alternate;
  HAL_GPIO_Init(port, &GPIO_InitStruct);
}

}  // namespace

extern "C" {

/* From HAL_Init: SYSCFG (needed for the button's line routing) and PWR
 * clocks. HAL_Init has already set priority grouping 4. */
void HAL_MspInit(void) {
  __HAL_RCC_SYSCFG_CLK_ENABLE();
  __HAL_RCC_PWR_CLK_ENABLE();
}

/* I2C1 on PB8 (SCL) and PB9 (SDA), open drain without internal pull-ups
 * (the bus has its own). A device still holding SDA low from before a
 * reset is first clocked free. The pins get their function before the
 * peripheral gets its clock. */
void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c) {
  if (hi2c->Instance != I2C1) {
    return;
  }
  __HAL_RCC_GPIOB_CLK_ENABLE();
  (void)i2c1_free_stuck_bus();
  route_pins(GPIOB, GPIO_PIN_8 | GPIO_PIN_9, GPIO_MODE_AF_OD, GPIO_SPEED_FREQ_VERY_HIGH, GPIO_AF4_I2C1);
  __HAL_RCC_I2C1_CLK_ENABLE();
}

/* USART2 on PA2 (TX) and PA3 (RX), push-pull. Peripheral clock first,
 * then the pins. */
void HAL_UART_MspInit(UART_HandleTypeDef* huart) {
  if (huart->Instance != USART2) {
    return;
  }
  __HAL_RCC_USART2_CLK_ENABLE();
  __HAL_RCC_GPIOA_CLK_ENABLE();
  route_pins(GPIOA, USART_TX_Pin | USART_RX_Pin, GPIO_MODE_AF_PP, GPIO_SPEED_FREQ_LOW, GPIO_AF7_USART2);
}

}  // extern "C"
