/*
 * UART, polled transmit: initialisation with the baud-rate divider derived
 * from the bus clock, and blocking transmission.
 */
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t BaudRate;     /* bits per second */
  uint32_t WordLength;   /* UART_WORDLENGTH_8B or _9B */
  uint32_t StopBits;     /* UART_STOPBITS_1 or _2 */
  uint32_t Parity;       /* UART_PARITY_NONE, _EVEN, _ODD */
  uint32_t Mode;         /* UART_MODE_RX, _TX, _TX_RX */
  uint32_t HwFlowCtl;    /* UART_HWCONTROL_* */
  uint32_t OverSampling; /* UART_OVERSAMPLING_16 or _8 */
} UART_InitTypeDef;

typedef enum {
  HAL_UART_STATE_RESET = 0x00U,   /* not yet initialised */
  HAL_UART_STATE_READY = 0x20U,   /* initialised, idle */
  HAL_UART_STATE_BUSY = 0x24U,    /* initialisation running */
  HAL_UART_STATE_BUSY_TX = 0x21U, /* transmit running */
  HAL_UART_STATE_BUSY_RX = 0x22U, /* receive running */
  HAL_UART_STATE_BUSY_TX_RX = 0x23U,
  HAL_UART_STATE_TIMEOUT = 0xA0U,
  HAL_UART_STATE_ERROR = 0xE0U
} HAL_UART_StateTypeDef;

#define HAL_UART_ERROR_NONE 0x00000000U
#define HAL_UART_ERROR_PE 0x00000001U
#define HAL_UART_ERROR_NE 0x00000002U
#define HAL_UART_ERROR_FE 0x00000004U
#define HAL_UART_ERROR_ORE 0x00000008U

typedef struct {
  USART_TypeDef* Instance;
  UART_InitTypeDef Init;
  const uint8_t* pTxBuffPtr; /* next byte to send */
  uint16_t TxXferSize;
  uint16_t TxXferCount; /* bytes still to send */
  uint8_t* pRxBuffPtr;
  uint16_t RxXferSize;
  uint16_t RxXferCount;
  HAL_LockTypeDef Lock;
  HAL_UART_StateTypeDef gState;  /* transmit side and global state */
  HAL_UART_StateTypeDef RxState; /* receive side */
  uint32_t ErrorCode;
} UART_HandleTypeDef;

#define UART_WORDLENGTH_8B 0x00000000U
#define UART_WORDLENGTH_9B USART_CR1_M
#define UART_STOPBITS_1 0x00000000U
#define UART_STOPBITS_2 USART_CR2_STOP_1
#define UART_PARITY_NONE 0x00000000U
#define UART_PARITY_EVEN USART_CR1_PCE
#define UART_PARITY_ODD (USART_CR1_PCE | USART_CR1_PS)
#define UART_HWCONTROL_NONE 0x00000000U
#define UART_HWCONTROL_RTS USART_CR3_RTSE
#define UART_HWCONTROL_CTS USART_CR3_CTSE
#define UART_HWCONTROL_RTS_CTS (USART_CR3_RTSE | USART_CR3_CTSE)
#define UART_MODE_RX USART_CR1_RE
#define UART_MODE_TX USART_CR1_TE
#define UART_MODE_TX_RX (USART_CR1_TE | USART_CR1_RE)
#define UART_OVERSAMPLING_16 0x00000000U
#define UART_OVERSAMPLING_8 USART_CR1_OVER8

/* Calls HAL_UART_MspInit while the handle is in its reset state, then sets
 * frame format, mode and the baud-rate divider (from PCLK2 for USART1 and
 * USART6, PCLK1 for the others) and enables the USART. HAL_ERROR for a
 * null handle, a baud rate of 0 or above 16000000, or a rate the bus clock
 * cannot reach
 * (divider mantissa outside 1 to 4095). */
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);
void HAL_UART_MspInit(UART_HandleTypeDef* huart);

/* Sends Size bytes back to back (TXE before each), then waits for the
 * transmission to complete (TC). Timeout ms cover the whole call from its
 * start; once they are over the rest is dropped and HAL_TIMEOUT returned,
 * with the handle ready again. HAL_BUSY when the handle is not ready
 * (including not yet initialised), HAL_ERROR for a null pointer or a size
 * of 0. */
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size, uint32_t Timeout);

HAL_UART_StateTypeDef HAL_UART_GetState(UART_HandleTypeDef* huart);
uint32_t HAL_UART_GetError(UART_HandleTypeDef* huart);

/* Baud-rate register value for oversampling by 16: USARTDIV =
 * pclk / (16 * baud) as a 12.4 fixed-point number, the fraction rounded to
 * the nearest sixteenth (a carry goes into the mantissa). */
uint32_t UART_BRR_Sampling16(uint32_t pclk, uint32_t baud);
/* The same for oversampling by 8 (3-bit fraction). Both give 0 for a baud
 * rate of 0 or above 16000000. */
uint32_t UART_BRR_Sampling8(uint32_t pclk, uint32_t baud);

#ifdef __cplusplus
}
#endif
