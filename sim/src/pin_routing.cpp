/*
 * Checks that the pins a peripheral is about to use are routed to it: alternate function mode, the
 * right AF number and, where asked for, open drain. It reports the first wrong pin as a guest
 * error and then stays silent, as reported_ makes later calls return at once.
 */
#include "sim/pin_routing.h"

#include <string>

#include "sim/board.h"
#include "sim/gpio.h"

namespace sim {

namespace {
// Indexed by the pin's two-bit MODER value, so the order must stay.
constexpr const char* kModeNames[] = {"input", "output", "alternate function", "analog"};
}

void PinRoutingCheck::check(Board& board, const char* what) {
  if (reported_) return;
  for (const PeripheralPin& p : pins_) {
    Gpio& gpio = board.gpio(p.port);
    const unsigned mode = gpio.mode(p.pin);
    const unsigned alternate = gpio.alternate(p.pin);
    // A peripheral starts its lines on every transfer: the texts are made
    // only for a pin that is wrong.
    if (mode == 2 && alternate == p.alternate && (!p.open_drain || gpio.open_drain(p.pin))) continue;
    const std::string pin =
        std::string("P") + p.port + std::to_string(p.pin) + " (" + peripheral_ + " " + p.signal + ")";
    const std::string port = std::string("GPIO") + p.port;
    std::string wrong;
    if (mode != 2)
      wrong = port + " MODER puts " + pin + " in " + kModeNames[mode] +
              " mode, not alternate function: the signal does not reach the pin";
    else if (alternate != p.alternate)
      wrong = port + (p.pin < 8 ? " AFRL" : " AFRH") + " selects AF" + std::to_string(alternate) + " for " + pin +
              ", not AF" + std::to_string(p.alternate);
    else
      wrong = port + " OTYPER makes " + pin + " push-pull: an I2C line must be open drain";
    // Ends the search too: further wrong pins go unnamed, and nothing here clears the flag.
    reported_ = true;
    board.report(ReportKind::GuestError, std::string(peripheral_) + " " + what + " while " + wrong);
    return;
  }
}

}  // namespace sim
