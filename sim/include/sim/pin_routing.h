// The pins a peripheral reaches the board through, and the check that they
// are handed to it: a peripheral drives and reads its lines only through
// pins in alternate-function mode with its AF number selected, and I2C
// lines must be open drain (the bus is wired-AND; a push-pull output
// fights the other side's low).
#pragma once

#include <cstdint>
#include <span>

namespace sim {

class Board;

struct PeripheralPin {
  char port;
  uint8_t pin;
  const char* signal;  // "SCL", "TX"
  uint8_t alternate;   // AF number
  bool open_drain;
};

namespace board_map {
// I2C1 on PB8/PB9 (AF4), USART2 on PA2/PA3 (AF7), as the board wires them.
inline constexpr PeripheralPin kI2c1Pins[] = {{'B', 8, "SCL", 4, true}, {'B', 9, "SDA", 4, true}};
inline constexpr PeripheralPin kUsart2Pins[] = {{'A', 2, "TX", 7, false}, {'A', 3, "RX", 7, false}};
}  // namespace board_map

// Reports (guest error), once per check, the first pin of `pins` that is not
// handed to `peripheral` when it starts using its lines.
class PinRoutingCheck {
 public:
  PinRoutingCheck(const char* peripheral, std::span<const PeripheralPin> pins) : peripheral_(peripheral), pins_(pins) {}
  // `what` says what the peripheral starts: "generates a START".
  void check(Board& board, const char* what);

 private:
  const char* peripheral_;
  std::span<const PeripheralPin> pins_;
  bool reported_ = false;
};

}  // namespace sim
