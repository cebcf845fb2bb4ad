/*
 * UART, polled: initialisation and blocking transmit.
 */
#include "hal_wait.h"
#include "stm32f4xx_hal.h"

namespace {

// Mantissa field limit of BRR (12 bits).
constexpr uint32_t kMaxMantissa = 0xFFFU;

// Highest baud rate the peripheral supports (with a margin), which keeps
// the divider arithmetic below in 32 bits.
constexpr uint32_t kMaxBaud = 16000000U;

// USARTDIV * 100 = pclk * 100 / (oversampling * baud), truncated, for an
// oversampling of 16 or 8 and 0 < baud <= kMaxBaud, in 32-bit arithmetic:
// with d = oversampling * baud / 4, pclk * 25 / d = (pclk / d) * 25 +
// (pclk % d) * 25 / d.
uint32_t usartdiv_x100(uint32_t pclk, uint32_t baud, uint32_t oversampling) {
  const uint32_t d = (oversampling / 4U) * baud;
  return (pclk / d) * 25U + ((pclk % d) * 25U) / d;
}

// BRR for an oversampling of 16 or 8: USARTDIV's mantissa in bits 15:4,
// its fraction in 1/oversampling (4 bits, or 3 with bit 3 kept 0) below,
// rounded to the nearest; a fraction that rounds up to a whole one
// carries into the mantissa. 0 for a baud rate of 0 or above kMaxBaud.
uint32_t brr_value(uint32_t pclk, uint32_t baud, uint32_t oversampling) {
  if (baud == 0U || baud > kMaxBaud) {
    return 0U;
  }
  const uint32_t div = usartdiv_x100(pclk, baud, oversampling);
  const uint32_t mantissa = div / 100U;
  const uint32_t fraction = (((div - mantissa * 100U) * oversampling) + 50U) / 100U;
  return ((mantissa + fraction / oversampling) << 4U) + fraction % oversampling;
}

// Waits until SR has `flag` set, within the call's timeout. On expiry the
// handle is ready again and HAL_TIMEOUT is returned.
HAL_StatusTypeDef wait_flag(UART_HandleTypeDef* huart, uint32_t flag, uint32_t tickstart, uint32_t timeout) {
  if (hal::wait_for_bits(REG_ADDR(huart->Instance, SR), flag, flag, tickstart, timeout) != HAL_OK) {
    huart->gState = HAL_UART_STATE_READY;
    huart->RxState = HAL_UART_STATE_READY;
    __HAL_UNLOCK(huart);
    return HAL_TIMEOUT;
  }
  return HAL_OK;
}

}  // namespace

extern "C" {

uint32_t UART_BRR_Sampling16(uint32_t pclk, uint32_t baud) { return brr_value(pclk, baud, 16U); }

uint32_t UART_BRR_Sampling8(uint32_t pclk, uint32_t baud) { return brr_value(pclk, baud, 8U); }

__attribute__((weak)) void HAL_UART_MspInit(UART_HandleTypeDef* huart) { (void)huart; }

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
  if (huart == nullptr) {
    return HAL_ERROR;
  }
  if (huart->gState == HAL_UART_STATE_RESET) {
    huart->Lock = HAL_UNLOCKED;
    HAL_UART_MspInit(huart);
  }
  huart->gState = HAL_UART_STATE_BUSY;
  USART_TypeDef* usart = huart->Instance;

  // USART1 and USART6 sit on APB2, the others on APB1.
  const uint32_t pclk = (usart == USART1 || usart == USART6) ? HAL_RCC_GetPCLK2Freq() : HAL_RCC_GetPCLK1Freq();
  const uint32_t baud = huart->Init.BaudRate;
  if (baud == 0U || baud > kMaxBaud) {
    return HAL_ERROR;
  }
  const bool over8 = huart->Init.OverSampling == UART_OVERSAMPLING_8;
  const uint32_t brr = over8 ? UART_BRR_Sampling8(pclk, baud) : UART_BRR_Sampling16(pclk, baud);
  // Mantissa of the register value, including a carry out of the
  // rounded fraction.
  const uint32_t mantissa = brr >> 4U;
  if (mantissa == 0U || mantissa > kMaxMantissa) {
    // The bus clock cannot make this baud rate.
    return HAL_ERROR;
  }

  REG_CLEAR(usart, CR1, USART_CR1_UE);
  REG_MODIFY(usart, CR2, USART_CR2_STOP, huart->Init.StopBits & USART_CR2_STOP);
  REG_MODIFY(usart, CR1, USART_CR1_M | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE | USART_CR1_OVER8,
             (huart->Init.WordLength | huart->Init.Parity | huart->Init.Mode | huart->Init.OverSampling) &
                 (USART_CR1_M | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE | USART_CR1_OVER8));
  REG_MODIFY(usart, CR3, USART_CR3_RTSE | USART_CR3_CTSE, huart->Init.HwFlowCtl & (USART_CR3_RTSE | USART_CR3_CTSE));
  REG_WRITE(usart, BRR, brr);

  // Plain asynchronous mode: no LIN, no synchronous clock, no smartcard,
  // half-duplex or IrDA.
  REG_CLEAR(usart, CR2, USART_CR2_LINEN | USART_CR2_CLKEN);
  REG_CLEAR(usart, CR3, USART_CR3_SCEN | USART_CR3_HDSEL | USART_CR3_IREN);
  REG_SET(usart, CR1, USART_CR1_UE);

  huart->ErrorCode = HAL_UART_ERROR_NONE;
  huart->gState = HAL_UART_STATE_READY;
  huart->RxState = HAL_UART_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size, uint32_t Timeout) {
  const uint32_t tickstart = HAL_GetTick();
  if (huart->gState != HAL_UART_STATE_READY) {
    return HAL_BUSY;
  }
  if (pData == nullptr || Size == 0U) {
    return HAL_ERROR;
  }
  __HAL_LOCK(huart);
  huart->ErrorCode = HAL_UART_ERROR_NONE;
  huart->gState = HAL_UART_STATE_BUSY_TX;
  huart->pTxBuffPtr = pData;
  huart->TxXferSize = Size;
  huart->TxXferCount = Size;

  // Nine data bits without parity take two bytes per frame.
  const bool nine_bits = huart->Init.WordLength == UART_WORDLENGTH_9B && huart->Init.Parity == UART_PARITY_NONE;
  while (huart->TxXferCount > 0U) {
    if (wait_flag(huart, USART_SR_TXE, tickstart, Timeout) != HAL_OK) {
      return HAL_TIMEOUT;
    }
    if (nine_bits) {
      const uint32_t frame =
          static_cast<uint32_t>(huart->pTxBuffPtr[0]) | (static_cast<uint32_t>(huart->pTxBuffPtr[1]) << 8U);
      REG_WRITE(huart->Instance, DR, frame & USART_DR_DR_Msk);
      huart->pTxBuffPtr += 2;
    } else {
      REG_WRITE(huart->Instance, DR, *huart->pTxBuffPtr);
      huart->pTxBuffPtr++;
    }
    huart->TxXferCount = static_cast<uint16_t>(huart->TxXferCount - 1U);
  }
  // Returns once the last frame has left the transmitter.
  if (wait_flag(huart, USART_SR_TC, tickstart, Timeout) != HAL_OK) {
    return HAL_TIMEOUT;
  }
  huart->gState = HAL_UART_STATE_READY;
  __HAL_UNLOCK(huart);
  return HAL_OK;
}

HAL_UART_StateTypeDef HAL_UART_GetState(UART_HandleTypeDef* huart) {
  return static_cast<HAL_UART_StateTypeDef>(huart->gState | huart->RxState);
}

uint32_t HAL_UART_GetError(UART_HandleTypeDef* huart) { return huart->ErrorCode; }

}  // extern "C"
