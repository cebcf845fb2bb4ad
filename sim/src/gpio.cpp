/*
 * Models one GPIO port: it works out the level of its 16 pins and tells the board when one
 * changes. Writes to the mode, type, pull and output registers, outside drive through drive() and
 * queued button presses all end in update_levels(), which sets levels_; a read of IDR just returns
 * that stored value. The button queue runs on deadlines: deadline_ps() names the next entry and
 * on_deadline() carries it out.
 */
#include "sim/gpio.h"

#include <algorithm>

#include "sim/board.h"

namespace sim {

namespace {
// One map for every port; ports A and B reset some registers to other
// values (board_map.h).
constexpr Reg<Gpio> kRegs[] = {
    {.name = "MODER", .offset = Gpio::MODER, .bits = {.rw = 0xFFFFFFFF}, .on_write = &Gpio::pins_written},
    {.name = "OTYPER", .offset = Gpio::OTYPER, .bits = {.rw = 0x0000FFFF}, .on_write = &Gpio::pins_written},
    {.name = "OSPEEDR", .offset = Gpio::OSPEEDR, .bits = {.rw = 0xFFFFFFFF}},
    {.name = "PUPDR", .offset = Gpio::PUPDR, .bits = {.rw = 0xFFFFFFFF}, .on_write = &Gpio::pins_written},
    {.name = "IDR", .offset = Gpio::IDR, .on_read = &Gpio::read_idr, .kind = RegKind::ReadOnly, .read_repeats = true},
    {.name = "ODR", .offset = Gpio::ODR, .bits = {.rw = 0x0000FFFF}, .on_write = &Gpio::pins_written},
    // BS0-15 set, BR0-15 reset; it reads 0.
    {.name = "BSRR", .offset = Gpio::BSRR, .bits = {.w = 0xFFFFFFFF}, .on_write = &Gpio::bsrr_written},
    {.name = "AFRL", .offset = Gpio::AFRL, .bits = {.rw = 0xFFFFFFFF}},
    {.name = "AFRH", .offset = Gpio::AFRH, .bits = {.rw = 0xFFFFFFFF}},
};

uint32_t pins_of(char port, std::span<const BoardPin> pins) {
  uint32_t mask = 0;
  for (const BoardPin& p : pins)
    if (p.port == port) mask |= 1u << p.pin;
  return mask;
}
}  // namespace

Gpio::Gpio(Board& board, char port)
    : TablePeripheral(board, gpio_block(port), kRegs),
      port_(port),
      external_pullup_(pins_of(port, board_map::kPullUps)) {
  // notify_ is raised only after this first pass, so the starting levels are stored without
  // counting as toggles or reaching the board.
  update_levels();
  notify_ = true;
}

unsigned Gpio::alternate(unsigned pin) const {
  const uint32_t afr = pin < 8 ? reg(AFRL) : reg(AFRH);
  return (afr >> (4 * (pin % 8))) & 0xFu;
}

void Gpio::update_levels() {
  const uint32_t moder = reg(MODER), otyper = reg(OTYPER), pupdr = reg(PUPDR), odr = reg(ODR);
  uint32_t next = 0;
  for (unsigned pin = 0; pin < 16; ++pin) {
    const unsigned mode = (moder >> (2 * pin)) & 3u, pull = (pupdr >> (2 * pin)) & 3u;
    const bool pulled_up = ((external_pullup_ >> pin) & 1u) || pull == 1;
    bool level;
    // An outside drive wins over every mode, even on a pin set as output.
    if ((external_mask_ >> pin) & 1u) {
      level = (external_level_ >> pin) & 1u;
    } else if (mode == 1) {
      const bool high = (odr >> pin) & 1u;
      level = ((otyper >> pin) & 1u) ? (high && pulled_up) : high;  // open drain releases
    } else if (mode == 2) {
      level = true;  // the peripheral drives its idle level (or the pull-ups hold it)
    } else if (mode == 0) {
      level = pulled_up;
    } else {
      level = false;  // analog: the input buffer reads 0
    }
    if (level) next |= 1u << pin;
  }
  const uint32_t changed = next ^ levels_;
  // Stored before the board is told, so a handler that reads the port sees the new levels.
  levels_ = next;
  if (!notify_) return;
  for (unsigned pin = 0; pin < 16; ++pin) {
    if (!((changed >> pin) & 1u)) continue;
    if (mode(pin) == 1) {
      // The count goes on past the million times kept in changes_.
      ++toggles_[pin];
      if (changes_[pin].size() < 1'000'000) changes_[pin].push_back(board_.now_ps());
    }
    board_.pin_changed(port_, pin, (next >> pin) & 1u);
  }
}

void Gpio::pins_written(const Write&) { update_levels(); }

void Gpio::bsrr_written(const Write& w) {
  // Writing 0x00030001 clears bits 0 and 1 and sets bit 0, so pin 0 ends high and pin 1 low in
  // ODR.
  const uint32_t set = w.written & 0xFFFFu, clear = w.written >> 16;
  reg(ODR) = ((reg(ODR) & ~clear) | set) & 0xFFFFu;  // set wins over reset
  update_levels();
}

uint32_t Gpio::read_idr(uint32_t, uint32_t) { return levels_; }

void Gpio::drive(unsigned pin, std::optional<bool> level) {
  if (level) {
    external_mask_ |= 1u << pin;
    external_level_ = *level ? (external_level_ | (1u << pin)) : (external_level_ & ~(1u << pin));
  } else {
    external_mask_ &= ~(1u << pin);
  }
  update_levels();
}

void Gpio::schedule_press(uint64_t at_ps, uint64_t hold_ps) {
  presses_.push_back({at_ps, false});
  presses_.push_back({at_ps + hold_ps, true});
  // The sort is stable so that entries at the same time keep their order: a press with hold 0
  // still goes down before it comes up and does not leave the line low.
  std::stable_sort(presses_.begin(), presses_.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
}

uint64_t Gpio::deadline_ps() const { return presses_.empty() ? kNever : presses_.front().at; }

// Needs a queued entry. One is handled per call and removed before drive() runs, so deadline_ps()
// already names the next one.
void Gpio::on_deadline() {
  const Press p = presses_.front();
  presses_.erase(presses_.begin());
  if (p.level)
    drive(board_map::kButton.pin, std::nullopt);  // released: the pull-up takes the line high
  else
    drive(board_map::kButton.pin, false);
}

}  // namespace sim
