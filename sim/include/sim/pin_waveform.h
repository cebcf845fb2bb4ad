// The waveforms of the board's pins, drawn from the models' own state
// changes into a Value Change Dump: LD2 (PA5) and B1 (PC13) as the GPIO
// levels; USART2 TX (PA2) bit by bit as each frame leaves the shift
// register (start bit, data LSB first, parity, stop bits, idle high); I2C1
// SCL (PB8) and SDA (PB9) bit by bit for each start, repeated start,
// address and data byte with its acknowledge, and stop, at the SCL period
// CCR gives at PCLK1. A pin in alternate-function mode shows the
// peripheral's line where the GPIO level is high (the pins are open to
// both: a line held low by the port reads low).
//
// A frame or a byte is known before its bits are on the wire (a UART
// frame when it starts) or only once it has left (an I2C byte, whose
// acknowledge and received bits come at its end): changes wait in a
// time-ordered queue and go to the file once nothing earlier can come, so
// the file's times never go back. The queue holds at most what one I2C
// byte's time brings.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "sim/pin_observer.h"
#include "sim/vcd_writer.h"

namespace sim {

class Board;

class PinWaveform : public PinObserver {
 public:
  // The signals, in the file's order.
  enum Signal : std::size_t { kLd2, kB1, kUsart2Tx, kI2c1Scl, kI2c1Sda, kSignals };
  static const char* signal_name(Signal s);

  // Opens the file (std::runtime_error when it cannot) and attaches to the
  // board's models until destroyed.
  PinWaveform(Board& board, const std::string& path);
  ~PinWaveform() override;
  PinWaveform(const PinWaveform&) = delete;
  PinWaveform& operator=(const PinWaveform&) = delete;

  // Writes every change up to the board's current time (what lies beyond,
  // the rest of a frame still leaving, is not drawn) and closes the file.
  // Returns false when a write failed (error()).
  bool finish();
  // Why the file is not complete ("cannot write FILE: why"), or "".
  const std::string& error() const { return error_; }

  void pin_level(char port, unsigned pin, bool level) override;
  void uart_frame(uint64_t start_ps, uint64_t frame_ps, uint8_t byte, uint32_t cr1, uint32_t cr2) override;
  void warm_reset() override;
  void i2c_wire(const I2cEvent& event, uint64_t wire_start_ps, uint64_t bit_ps) override;

 private:
  // A level change: from the GPIO port or from the peripheral's line.
  struct Change {
    uint64_t t_ps;
    Signal signal;
    bool from_line;
    bool level;
  };
  // Records the first failure and stops the run.
  void fail(const std::string& why);
  void queue(uint64_t t_ps, Signal signal, bool level, bool from_line = true);
  void draw_i2c_byte(uint64_t t0, uint64_t bit, uint8_t byte, bool ack);
  // Writes the queued changes up to `t_ps`.
  void flush(uint64_t t_ps);
  // The time up to which the file may be written now.
  uint64_t settled_ps() const;

  Board& board_;
  VcdWriter vcd_;
  std::deque<Change> queue_;  // in time order; equal times in the order they came
  bool gpio_[kSignals] = {};
  bool line_[kSignals] = {true, true, true, true, true};
  bool finished_ = false;
  std::string error_;
};

}  // namespace sim
