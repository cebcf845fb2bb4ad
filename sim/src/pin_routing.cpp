#include "sim/pin_routing.h"

#include <string>

#include "sim/board.h"
#include "sim/gpio.h"

namespace sim {

namespace {
constexpr const char* kModeNames[] = {"input", "output", "alternate function", "analog"};
}

void PinRoutingCheck::check(Board& board, const char* what) {
  if (reported_) return;
  for (const PeripheralPin& p : pins_) {
    Gpio& gpio = board.gpio(p.port);
    const std::string pin =
        std::string("P") + p.port + std::to_string(p.pin) + " (" + peripheral_ + " " + p.signal + ")";
    const std::string port = std::string("GPIO") + p.port;
    std::string wrong;
    if (gpio.mode(p.pin) != 2)
      wrong = port + " MODER puts " + pin + " in " + kModeNames[gpio.mode(p.pin)] +
              " mode, not alternate function: the signal does not reach the pin";
    else if (gpio.alternate(p.pin) != p.alternate)
      wrong = port + (p.pin < 8 ? " AFRL" : " AFRH") + " selects AF" + std::to_string(gpio.alternate(p.pin)) + " for " +
              pin + ", not AF" + std::to_string(p.alternate);
    else if (p.open_drain && !gpio.open_drain(p.pin))
      wrong = port + " OTYPER makes " + pin + " push-pull: an I2C line must be open drain";
    if (wrong.empty()) continue;
    reported_ = true;
    board.report(ReportKind::GuestError, std::string(peripheral_) + " " + what + " while " + wrong);
    return;
  }
}

}  // namespace sim
