/*
 * General-purpose I/O: pin configuration and levels.
 */
#include "stm32f4xx_hal.h"

namespace {

constexpr uint32_t kPinCount = 16U;

// Index of a port in SYSCFG's line routing: A 0, B 1, ... H 7 (ports are
// 0x400 apart from GPIOA).
uint32_t port_index(const GPIO_TypeDef* port) { return ((uint32_t)(uintptr_t)port - GPIOA_BASE) / 0x400U; }

// Sets or clears a line's bit in one of EXTI's per-line registers (read,
// change, write back).
void set_line_bit(uint32_t addr, uint32_t line_bit, bool on) {
  const uint32_t value = reg_read32(addr);
  reg_write32(addr, on ? (value | line_bit) : (value & ~line_bit));
}

}  // namespace

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init) {
  for (uint32_t position = 0U; position < kPinCount; ++position) {
    const uint32_t pin = 1UL << position;
    if ((GPIO_Init->Pin & pin) == 0U) {
      continue;
    }
    const uint32_t mode = GPIO_Init->Mode & GPIO_MODE;
    const uint32_t two_bits = 0x3UL << (position * 2U);

    if (mode == MODE_OUTPUT || mode == MODE_AF) {
      REG_MODIFY(GPIOx, OSPEEDR, two_bits, (GPIO_Init->Speed & 0x3U) << (position * 2U));
      REG_MODIFY(GPIOx, OTYPER, pin, ((GPIO_Init->Mode & OUTPUT_TYPE) >> OUTPUT_TYPE_Pos) << position);
    }
    if (mode != MODE_ANALOG) {
      REG_MODIFY(GPIOx, PUPDR, two_bits, (GPIO_Init->Pull & 0x3U) << (position * 2U));
    }
    if (mode == MODE_AF) {
      // The function is set before the pin switches to alternate mode.
      const uint32_t shift = (position & 7U) * 4U;
      if (position < 8U) {
        REG_MODIFY(GPIOx, AFR[0], 0xFUL << shift, (GPIO_Init->Alternate & 0xFU) << shift);
      } else {
        REG_MODIFY(GPIOx, AFR[1], 0xFUL << shift, (GPIO_Init->Alternate & 0xFU) << shift);
      }
    }
    REG_MODIFY(GPIOx, MODER, two_bits, mode << (position * 2U));

    if ((GPIO_Init->Mode & EXTI_MODE) != 0U) {
      // Route the line to this port, then choose its edges and unmask it.
      __HAL_RCC_SYSCFG_CLK_ENABLE();
      const uint32_t exticr = REG_ADDR(SYSCFG, EXTICR[0]) + 4U * (position >> 2U);
      const uint32_t shift = 4U * (position & 3U);
      reg_write32(exticr, (reg_read32(exticr) & ~(0xFUL << shift)) | (port_index(GPIOx) << shift));

      set_line_bit(REG_ADDR(EXTI, RTSR), pin, (GPIO_Init->Mode & TRIGGER_RISING) != 0U);
      set_line_bit(REG_ADDR(EXTI, FTSR), pin, (GPIO_Init->Mode & TRIGGER_FALLING) != 0U);
      set_line_bit(REG_ADDR(EXTI, EMR), pin, (GPIO_Init->Mode & EXTI_EVT) != 0U);
      set_line_bit(REG_ADDR(EXTI, IMR), pin, (GPIO_Init->Mode & EXTI_IT) != 0U);
    }
  }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (REG_READ(GPIOx, IDR) & GPIO_Pin) != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  if (PinState != GPIO_PIN_RESET) {
    REG_WRITE(GPIOx, BSRR, GPIO_Pin);
  } else {
    REG_WRITE(GPIOx, BSRR, static_cast<uint32_t>(GPIO_Pin) << 16U);
  }
}

void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  // Pins now high are reset (upper half of BSRR), pins now low are set.
  const uint32_t odr = REG_READ(GPIOx, ODR);
  REG_WRITE(GPIOx, BSRR, ((odr & GPIO_Pin) << 16U) | (~odr & GPIO_Pin));
}

}  // extern "C"
