// What the models tell about the levels on the board's pins, as they
// change: a GPIO pin's level, a USART frame starting to shift out on TX,
// and each I2C wire event (condition, address or data byte with its
// acknowledge) with the time it took the wire. Something that draws
// waveforms implements it (pin_waveform.h); the board passes the calls
// on to the one given to Board::set_pin_observer.
#pragma once

#include <cstdint>

namespace sim {

struct I2cEvent;

class PinObserver {
 public:
  virtual ~PinObserver() = default;
  // A GPIO pin's level changed, at the board's current time.
  virtual void pin_level(char port, unsigned pin, bool level) = 0;
  // USART2 moved `byte` into its shift register: the frame leaves TX from
  // `start_ps` (now, or when a held transmitter is free again) for
  // `frame_ps`, in the format CR1 (M, PCE, PS) and CR2 (STOP) set.
  virtual void uart_frame(uint64_t start_ps, uint64_t frame_ps, uint8_t byte, uint32_t cr1, uint32_t cr2) = 0;
  // The chip was reset now: a frame USART2 was sending ends here, its
  // line released (the pins' new levels follow as pin_level changes).
  virtual void warm_reset() {}
  // I2C1 logged a wire event at the current time. A start or repeated
  // start begins now; an address or data byte (nine SCL periods with the
  // acknowledge) and a stop end now and began at `wire_start_ps`. `bit_ps`
  // is one SCL period.
  virtual void i2c_wire(const I2cEvent& event, uint64_t wire_start_ps, uint64_t bit_ps) = 0;
};

}  // namespace sim
