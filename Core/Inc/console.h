/*
 * The console: standard output on USART2 (PA2 transmit, PA3 receive) at
 * 115200 baud, 8N1, through the system-call hook _write.
 */
#pragma once

#include "stm32f4xx_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The console's UART handle, set up by console_init. */
extern UART_HandleTypeDef huart2;

/* USART2 as the console: 115200 baud, 8N1, transmitter and receiver
 * enabled, no flow control; Error_Handler when the UART cannot be set up.
 * Its pins and clock come from HAL_UART_MspInit. */
void console_init(void);

/* Standard output's way to USART2: blocking transmits; reports all len
 * bytes written whatever the UART did (-1 with EINVAL for a negative len). */
int _write(int file, char* ptr, int len);

#ifdef __cplusplus
}
#endif
