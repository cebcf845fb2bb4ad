/*
 * The console: USART2's set-up and the path from standard output to it.
 */
#include "console.h"

#include <errno.h>

#include "main.h"

/* Console: 10 bits per character at 115200 baud. */
#define CONSOLE_BAUD 115200U
#define CONSOLE_BITS_PER_CHAR 10U
/* Base allowance of every console transmit, in ms. */
#define CONSOLE_TIMEOUT_BASE_MS 10U

extern "C" {

UART_HandleTypeDef huart2;

void console_init(void) {
  huart2.Instance = USART2;
  huart2.Init = UART_InitTypeDef{.BaudRate = CONSOLE_BAUD,
                                 .WordLength = UART_WORDLENGTH_8B,
                                 .StopBits = UART_STOPBITS_1,
                                 .Parity = UART_PARITY_NONE,
                                 .Mode = UART_MODE_TX_RX,
                                 .HwFlowCtl = UART_HWCONTROL_NONE,
                                 .OverSampling = UART_OVERSAMPLING_16};
  if (HAL_UART_Init(&huart2) != HAL_OK) {
    Error_Handler();
  }
}

/*
 * Standard output's bytes go out on USART2 with a blocking transmit. The
 * timeout of each transmit covers its whole length: twice the time its
 * characters take on the wire at 115200 baud, rounded up to whole ms, plus
 * 10 ms (a 1024-byte flush gets 188 ms, a 52-character line 20 ms), so a
 * working UART never loses a byte of a long flush. A transmit is at most
 * 65535 bytes; longer writes go out in pieces. A failed transmit ends the
 * write, and all len bytes are reported written all the same, so a broken
 * or not yet configured UART costs at most one timeout per write and never
 * stalls or errors the stream.
 */
int _write(int file, char* ptr, int len) {
  (void)file;
  if (len < 0) {
    errno = EINVAL;
    return -1;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ptr);
  uint32_t remaining = static_cast<uint32_t>(len);
  while (remaining > 0U) {
    const uint16_t chunk = remaining > 0xFFFFU ? static_cast<uint16_t>(0xFFFFU) : static_cast<uint16_t>(remaining);
    const uint32_t wire_ms =
        (static_cast<uint32_t>(chunk) * CONSOLE_BITS_PER_CHAR * 1000U + CONSOLE_BAUD - 1U) / CONSOLE_BAUD;
    const uint32_t timeout = CONSOLE_TIMEOUT_BASE_MS + 2U * wire_ms;
    if (HAL_UART_Transmit(&huart2, bytes, chunk, timeout) != HAL_OK) {
      break;
    }
    bytes += chunk;
    remaining -= chunk;
  }
  return len;
}

}  // extern "C"
