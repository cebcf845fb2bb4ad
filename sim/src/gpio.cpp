#include "sim/gpio.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/rcc.h"

namespace sim {

namespace {
// Reset values differ between ports: A and B come up with their debug pins
// (PA13-PA15, PB3, PB4) in their alternate function.
constexpr Reg<Gpio> kRegsA[] = {
    {"MODER", Gpio::MODER, 0xA8000000, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, &Gpio::write_plain},
    {"OTYPER", Gpio::OTYPER, 0x00000000, 0x0000FFFF, 0x0000FFFF, nullptr, &Gpio::write_plain},
    {"OSPEEDR", Gpio::OSPEEDR, 0x0C000000, 0xFFFFFFFF, 0xFFFFFFFF},
    {"PUPDR", Gpio::PUPDR, 0x64000000, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, &Gpio::write_plain},
    {"IDR", Gpio::IDR, 0x00000000, 0, 0, &Gpio::read_idr, nullptr, true},
    {"ODR", Gpio::ODR, 0x00000000, 0x0000FFFF, 0x0000FFFF, nullptr, &Gpio::write_plain},
    {"BSRR", Gpio::BSRR, 0x00000000, 0, 0xFFFFFFFF, nullptr, &Gpio::write_bsrr},
    {"AFRL", Gpio::AFRL, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
    {"AFRH", Gpio::AFRH, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
};
constexpr Reg<Gpio> kRegsB[] = {
    {"MODER", Gpio::MODER, 0x00000280, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, &Gpio::write_plain},
    {"OTYPER", Gpio::OTYPER, 0x00000000, 0x0000FFFF, 0x0000FFFF, nullptr, &Gpio::write_plain},
    {"OSPEEDR", Gpio::OSPEEDR, 0x000000C0, 0xFFFFFFFF, 0xFFFFFFFF},
    {"PUPDR", Gpio::PUPDR, 0x00000100, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, &Gpio::write_plain},
    {"IDR", Gpio::IDR, 0x00000000, 0, 0, &Gpio::read_idr, nullptr, true},
    {"ODR", Gpio::ODR, 0x00000000, 0x0000FFFF, 0x0000FFFF, nullptr, &Gpio::write_plain},
    {"BSRR", Gpio::BSRR, 0x00000000, 0, 0xFFFFFFFF, nullptr, &Gpio::write_bsrr},
    {"AFRL", Gpio::AFRL, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
    {"AFRH", Gpio::AFRH, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
};
constexpr Reg<Gpio> kRegsOther[] = {
    {"MODER", Gpio::MODER, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, &Gpio::write_plain},
    {"OTYPER", Gpio::OTYPER, 0x00000000, 0x0000FFFF, 0x0000FFFF, nullptr, &Gpio::write_plain},
    {"OSPEEDR", Gpio::OSPEEDR, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
    {"PUPDR", Gpio::PUPDR, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, &Gpio::write_plain},
    {"IDR", Gpio::IDR, 0x00000000, 0, 0, &Gpio::read_idr, nullptr, true},
    {"ODR", Gpio::ODR, 0x00000000, 0x0000FFFF, 0x0000FFFF, nullptr, &Gpio::write_plain},
    {"BSRR", Gpio::BSRR, 0x00000000, 0, 0xFFFFFFFF, nullptr, &Gpio::write_bsrr},
    {"AFRL", Gpio::AFRL, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
    {"AFRH", Gpio::AFRH, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF},
};

std::span<const Reg<Gpio>> table_of(char port) {
  if (port == 'A') return kRegsA;
  if (port == 'B') return kRegsB;
  return kRegsOther;
}

unsigned enable_bit(char port) { return port == 'H' ? 7u : static_cast<unsigned>(port - 'A'); }
}  // namespace

uint32_t Gpio::base_of(char port) {
  switch (port) {
    case 'A': return 0x40020000;
    case 'B': return 0x40020400;
    case 'C': return 0x40020800;
    case 'H': return 0x40021C00;
    default: return 0;
  }
}

Gpio::Gpio(Board& board, char port)
    : TablePeripheral(board, std::string("GPIO") + port, base_of(port), 0x400, table_of(port)), port_(port) {
  // Pull-ups on the board: the button line PC13 and the I2C1 lines PB8, PB9.
  if (port == 'C') external_pullup_ = 1u << 13;
  if (port == 'B') external_pullup_ = (1u << 8) | (1u << 9);
  update_levels();
  notify_ = true;
}

bool Gpio::clocked() const { return board_.rcc().ahb1_enabled(enable_bit(port_)); }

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
  levels_ = next;
  if (!notify_) return;
  for (unsigned pin = 0; pin < 16; ++pin) {
    if (!((changed >> pin) & 1u)) continue;
    if (mode(pin) == 1) {
      ++toggles_[pin];
      if (changes_[pin].size() < 1'000'000) changes_[pin].push_back(board_.now_ps());
    }
    board_.pin_changed(port_, pin, (next >> pin) & 1u);
  }
}

uint32_t Gpio::write_plain(uint32_t offset, uint32_t stored, uint32_t written, uint32_t lanes) {
  uint32_t writable = 0xFFFFFFFFu;
  if (offset == OTYPER || offset == ODR) writable = 0xFFFFu;
  const uint32_t m = writable & lanes;
  reg(offset) = (stored & ~m) | (written & m);
  update_levels();
  return reg(offset);
}

uint32_t Gpio::write_bsrr(uint32_t, uint32_t, uint32_t written, uint32_t lanes) {
  const uint32_t w = written & lanes;
  const uint32_t set = w & 0xFFFFu, clear = w >> 16;
  reg(ODR) = ((reg(ODR) & ~clear) | set) & 0xFFFFu;  // set wins over reset
  update_levels();
  return 0;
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
  std::stable_sort(presses_.begin(), presses_.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
}

uint64_t Gpio::deadline_ps() const { return presses_.empty() ? kNever : presses_.front().at; }

void Gpio::on_deadline() {
  const Press p = presses_.front();
  presses_.erase(presses_.begin());
  if (p.level)
    drive(13, std::nullopt);  // released: the pull-up takes the line high
  else
    drive(13, false);
}

}  // namespace sim
