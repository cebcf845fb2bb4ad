/*
 * Freeing I2C1's bus from a device that holds SDA low. A device stopped in
 * the middle of a byte (by a reset of the master, not of the device) keeps
 * driving its current bit until SCL clocks the rest of the byte out; eight
 * data bits and the acknowledge slot are nine pulses at most. With SDA
 * released, a STOP (SDA rising while SCL is high) leaves every device idle.
 * The lines are handled as open-drain GPIO outputs, never driven high: a
 * released line goes high through the bus pull-ups.
 */
#include "i2c_bus_recovery.h"

#include "main.h"

namespace {

constexpr uint16_t kSclPin = GPIO_PIN_8;
constexpr uint16_t kSdaPin = GPIO_PIN_9;
constexpr uint32_t kMaxPulses = 9U;
// Half an SCL period of 100 kHz standard mode, in microseconds (the low
// time must be at least 4.7 us, the high time 4.0 us).
constexpr uint32_t kHalfPeriodUs = 5U;
// How many half periods a device may stretch SCL low before we go on.
constexpr uint32_t kStretchLimit = 100U;

// Waits at least half an SCL period: the count assumes one core cycle per
// iteration, and an iteration takes more.
void half_period() {
  const uint32_t loops = (SystemCoreClock / 1000000U) * kHalfPeriodUs;
  volatile uint32_t count = 0U;
  while (count < loops) {
    count = count + 1U;
    board_wait_point();
  }
}

bool line_high(uint16_t pin) { return HAL_GPIO_ReadPin(GPIOB, pin) == GPIO_PIN_SET; }

// The pin as an open-drain output, released (its latch set first, so the
// switch to output does not pull the line low).
void open_drain_released(uint16_t pin) {
  HAL_GPIO_WritePin(GPIOB, pin, GPIO_PIN_SET);
  GPIO_InitTypeDef init = {};
  init.Pin = pin;
  init.Mode = GPIO_MODE_OUTPUT_OD;
  init.Pull = GPIO_NOPULL;
  init.Speed = GPIO_SPEED_FREQ_LOW;
  HAL_GPIO_Init(GPIOB, &init);
}

// Releases SCL and waits, bounded, for it to read high: a device may
// stretch the clock.
void release_scl() {
  HAL_GPIO_WritePin(GPIOB, kSclPin, GPIO_PIN_SET);
  for (uint32_t i = 0U; i < kStretchLimit && !line_high(kSclPin); ++i) {
    half_period();
  }
}

}  // namespace

extern "C" uint32_t i2c1_free_stuck_bus(void) {
  if (line_high(kSdaPin)) {
    return 0U;
  }
  open_drain_released(kSclPin);
  uint32_t pulses = 0U;
  while (pulses < kMaxPulses && !line_high(kSdaPin)) {
    HAL_GPIO_WritePin(GPIOB, kSclPin, GPIO_PIN_RESET);
    half_period();
    release_scl();
    half_period();
    ++pulses;
  }
  // STOP: SCL low, SDA low, SCL high, then SDA released while SCL is high.
  HAL_GPIO_WritePin(GPIOB, kSclPin, GPIO_PIN_RESET);
  half_period();
  open_drain_released(kSdaPin);
  HAL_GPIO_WritePin(GPIOB, kSdaPin, GPIO_PIN_RESET);
  half_period();
  release_scl();
  half_period();
  HAL_GPIO_WritePin(GPIOB, kSdaPin, GPIO_PIN_SET);
  half_period();
  return pulses;
}
