// A GPIO port (A, B, C, H): mode, output type, speed, pulls, alternate
// functions, the output latch and the set/reset register, and the level of
// every pin. Pins that nothing drives read their pull (floating pins read
// low); the board's pull-ups hold their lines high, and the user button
// pulls its line low while pressed (board_map.h).
#pragma once

#include <optional>
#include <vector>

#include "sim/peripheral.h"

namespace sim {

class Gpio : public TablePeripheral<Gpio> {
 public:
  static constexpr uint32_t MODER = 0x00, OTYPER = 0x04, OSPEEDR = 0x08, PUPDR = 0x0C, IDR = 0x10, ODR = 0x14,
                            BSRR = 0x18, AFRL = 0x20, AFRH = 0x24;
  Gpio(Board& board, char port);
  char port() const { return port_; }

  bool level(unsigned pin) const { return (levels_ >> pin) & 1u; }
  unsigned mode(unsigned pin) const { return (reg(MODER) >> (2 * pin)) & 3u; }
  unsigned alternate(unsigned pin) const;
  bool open_drain(unsigned pin) const { return (reg(OTYPER) >> pin) & 1u; }
  // Drives a pin from outside (nothing: released).
  void drive(unsigned pin, std::optional<bool> level);
  // Level changes of a pin since reset while it was an output.
  uint64_t toggles(unsigned pin) const { return toggles_[pin]; }
  // Board times (ps) of this pin's level changes while it was an output.
  const std::vector<uint64_t>& changes(unsigned pin) const { return changes_[pin]; }

  // Button presses (the button's port only): each drives its line low for
  // `hold_ps`.
  void schedule_press(uint64_t at_ps, uint64_t hold_ps);
  uint64_t deadline_ps() const override;
  void on_deadline() override;

 public:
  // Register hooks, named in the model's register table.
  void pins_written(const Write& w);
  void bsrr_written(const Write& w);
  uint32_t read_idr(uint32_t offset, uint32_t stored);

 private:
  void update_levels();

  char port_;
  bool notify_ = false;  // set once the board is assembled
  uint32_t levels_ = 0;
  uint32_t external_mask_ = 0;  // pins driven from outside
  uint32_t external_level_ = 0;
  uint32_t external_pullup_ = 0;  // pins with a pull-up on the board
  uint64_t toggles_[16] = {};
  std::vector<uint64_t> changes_[16];
  struct Press {
    uint64_t at;
    bool level;
  };
  std::vector<Press> presses_;  // pending level changes of the button's line, in time order
};

}  // namespace sim
