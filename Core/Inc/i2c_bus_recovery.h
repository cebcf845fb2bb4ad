/*
 * Freeing I2C1's bus when a device holds SDA low: after a reset in the
 * middle of a read, the device may still be driving a 0 bit and waits for
 * SCL to finish its byte, and no START can be made until it lets go.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Call with GPIOB clocked and before PB8/PB9 get their alternate function.
 * Reads SDA; only when it is low, clocks SCL as an open-drain output until
 * the device releases SDA (at most nine pulses, each wait bounded), then
 * makes a STOP condition. Returns the SCL pulses given: 0 when the bus was
 * free (then nothing but the input register was touched). */
uint32_t i2c1_free_stuck_bus(void);

#ifdef __cplusplus
}
#endif
