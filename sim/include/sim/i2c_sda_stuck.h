// The accelerometer's side of I2C1 after a warm reset in the middle of a
// read: the device was driving a 0 bit on SDA when the master stopped
// clocking, and it holds SDA low until SCL has pulsed often enough to finish
// its byte. Only SCL pulses release it (nine always do on a real device); a
// power cycle is the other way out, which a board here never has.
#pragma once

#include <cstdint>

namespace sim {

class Board;

class SdaStuckDevice {
 public:
  // Holds SDA low from now until `pulses` SCL pulses have been seen.
  SdaStuckDevice(Board& board, unsigned pulses);
  // SCL's level at the pin changed.
  void scl_changed(bool level);
  bool holding() const { return holding_; }
  unsigned pulses_seen() const { return seen_; }
  unsigned pulses_left() const { return holding_ ? pulses_ - seen_ : 0; }

 private:
  Board& board_;
  unsigned pulses_;
  unsigned seen_ = 0;
  bool holding_ = true;
};

}  // namespace sim
