// Test support: the firmware's HAL, board code and application on a fresh
// simulated board, as after a reset.
//
// Include this header before any other of the simulator's: the device
// header's peripheral macros (SysTick, ...) would rename the simulator's
// classes of the same name, so every simulator header comes first here.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/accelerometer.h"
#include "sim/board.h"
#include "sim/core.h"
#include "sim/exti.h"
#include "sim/gpio.h"
#include "sim/host.h"
#include "sim/i2c.h"
#include "sim/rcc.h"
#include "sim/usart.h"

#include "main.h"

namespace hal_test {

// The firmware's RAM as a reset leaves it: handles in their reset state,
// the tick and clock variables at their initial values, the sample
// globals and the buffer cleared.
void reset_firmware_ram();

// Standard output carried to USART2 through _write, line-buffered with a
// 1024-byte buffer as on the board. Restores the previous stdout and drops
// whatever is still buffered when it goes (a stopped run may leave a line
// half-written).
class ConsoleOnUart {
 public:
  ConsoleOnUart();
  ~ConsoleOnUart();
  ConsoleOnUart(const ConsoleOnUart&) = delete;
  ConsoleOnUart& operator=(const ConsoleOnUart&) = delete;

 private:
  FILE* previous_;
  FILE* stream_;
};

// A simulated board installed as the current one, with the firmware's RAM
// reset.
class FirmwareOnBoard {
 public:
  explicit FirmwareOnBoard(sim::BoardOptions options = {});
  sim::Board& board() { return *board_; }

  // Seconds of board time, exact to the cycle.
  double seconds();
  // 32-bit register read straight from the model (no time passes, the
  // firmware's layer is bypassed). Only for registers without read side
  // effects.
  uint32_t peek(uint32_t addr);

  // Brings the board up the way the application does before it samples:
  // HAL_Init, SystemClock_Config, then the LED and I2C1 set up with the
  // application's settings through the HAL, the application's console
  // (console_init), and the accelerometer started (control register 0x10
  // written with 0x50).
  void bring_up();

  // Lets a transfer's tail finish on the wire (a STOP goes out after the
  // HAL has returned): one millisecond of board time.
  void settle();

  // Runs the application's main until the board stops it; returns the
  // stop's text ("stopped in Error_Handler", a limit, a model error).
  std::string run_main();

 private:
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<sim::BoardScope> scope_;
};

// Faults in the simulator's syntax.
std::vector<sim::Fault> faults(std::initializer_list<const char*> texts);

}  // namespace hal_test
