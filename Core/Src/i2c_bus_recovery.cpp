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

constexpr uint32_t kSclPin = GPIO_PIN_8;
constexpr uint32_t kSdaPin = GPIO_PIN_9;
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

bool line_high(uint32_t pin) { return (REG_READ(GPIOB, IDR) & pin) != 0U; }

// Sets the output latches through BSRR (the low half releases a line, the
// high half pulls it low), then waits half an SCL period.
void set_lines(uint32_t bsrr) {
  REG_WRITE(GPIOB, BSRR, bsrr);
  half_period();
}

// Releases SCL and waits, bounded, for it to read high (a device may
// stretch the clock), then half an SCL period.
void release_scl() {
  REG_WRITE(GPIOB, BSRR, kSclPin);
  for (uint32_t i = 0U; i < kStretchLimit && !line_high(kSclPin); ++i) {
    half_period();
  }
  half_period();
}

}  // namespace

extern "C" uint32_t i2c1_free_stuck_bus(void) {
  if (line_high(kSdaPin)) {
    return 0U;
  }
  // Both lines as open-drain outputs, released: their latches are set
  // first, so the switch to output pulls neither low, and SDA still reads
  // the line.
  REG_WRITE(GPIOB, BSRR, kSclPin | kSdaPin);
  GPIO_InitTypeDef init = {};
  init.Pin = kSclPin | kSdaPin;
  init.Mode = GPIO_MODE_OUTPUT_OD;
  init.Pull = GPIO_NOPULL;
  init.Speed = GPIO_SPEED_FREQ_LOW;
  HAL_GPIO_Init(GPIOB, &init);
  uint32_t pulses = 0U;
  while (pulses < kMaxPulses && !line_high(kSdaPin)) {
    set_lines(kSclPin << 16U);
    release_scl();
    ++pulses;
  }
  // STOP: SCL low, SDA low, SCL high, then SDA released while SCL is high.
  set_lines(kSclPin << 16U);
  set_lines(kSdaPin << 16U);
  release_scl();
  set_lines(kSdaPin);
  return pulses;
}
