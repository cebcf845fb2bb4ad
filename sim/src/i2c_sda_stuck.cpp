#include "sim/i2c_sda_stuck.h"

#include <optional>

#include "sim/board.h"
#include "sim/gpio.h"
#include "sim/pin_routing.h"

namespace sim {

namespace {
constexpr const PeripheralPin& kSda = board_map::kI2c1Pins[1];
}

SdaStuckDevice::SdaStuckDevice(Board& board, unsigned pulses) : board_(board), pulses_(pulses) {
  board_.gpio(kSda.port).drive(kSda.pin, false);
}

void SdaStuckDevice::scl_changed(bool level) {
  // A pulse ends on its rising edge, when the device has shifted out a bit.
  if (!holding_ || !level) return;
  if (++seen_ < pulses_) return;
  holding_ = false;
  board_.gpio(kSda.port).drive(kSda.pin, std::nullopt);
}

}  // namespace sim
