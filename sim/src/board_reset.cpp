// The board's side of a warm reset (RM0368 reset and clock control: a
// system reset, from NRST or the core's SYSRESETREQ, resets every register
// but the backup domain and the RCC CSR flags; RAM and flash keep their
// contents). The board asks for it at a time; the core that runs the
// firmware carries it out at the next point where no model is in the
// middle of a call, resets itself, and calls warm_reset() for the rest.
#include <algorithm>
#include <utility>

#include "sim/board.h"
#include "sim/gpio.h"
#include "sim/i2c.h"
#include "sim/i2c_sda_stuck.h"
#include "sim/pin_observer.h"
#include "sim/reset_line.h"
#include "sim/usart.h"

namespace sim {

void Board::schedule_warm_reset(uint64_t at_ps) { reset_line_->schedule(at_ps); }

void Board::request_warm_reset() {
  if (!core_resets_) {
    report(ReportKind::Unimplemented,
           "warm reset: the core running this board cannot restart the firmware from reset (vibrane-emu and "
           "vibrane-sim can)");
    return;
  }
  reset_requested_ = true;
  // The bus as the reset finds it; the core may carry the reset out a
  // little later (at its next block or register access), when the byte on
  // the wire may have ended.
  reset_sda_pulses_ = i2c1_->device_holds_sda_after_reset();
  i2c1_->cut_by_reset();
  usart2_->cut_by_reset();
  if (pin_observer_) pin_observer_->warm_reset();
  reschedule();
  if (reset_through_stop_) request_stop(StopKind::WarmReset, "warm reset");
}

void Board::warm_reset() {
  reset_requested_ = false;
  if (stop_.kind == StopKind::WarmReset) stop_ = StopState{};
  ++warm_resets_;
  const uint64_t now = now_ps();
  // The device on I2C1 may be left driving SDA; one already holding it
  // (a stuck line from power-up) goes on holding it for its remaining pulses.
  unsigned pulses = std::exchange(reset_sda_pulses_, 0);
  if (sda_stuck_ && sda_stuck_->holding()) pulses = std::max(pulses, sda_stuck_->pulses_left());
  sda_stuck_.reset();

  std::vector<uint32_t> levels;  // each port's pin levels before the reset
  for (const auto& g : gpios_) {
    uint32_t l = 0;
    for (unsigned pin = 0; pin < 16; ++pin) l |= static_cast<uint32_t>(g->level(pin)) << pin;
    levels.push_back(l);
  }

  make_models();
  active_exception_ = 0;
  clock_changed();  // back on HSI
  // The pins take their reset levels (inputs: the board's pull-ups or the
  // outside): the changes go out as any others do.
  for (std::size_t i = 0; i < gpios_.size() && i < levels.size(); ++i)
    for (unsigned pin = 0; pin < 16; ++pin)
      if (gpios_[i]->level(pin) != ((levels[i] >> pin) & 1u))
        pin_changed(gpios_[i]->port(), pin, gpios_[i]->level(pin));

  if (pulses) {
    report(ReportKind::FaultInjected, "the reset cut an I2C read while the device drove SDA low: it holds SDA until " +
                                          std::to_string(pulses) + " SCL pulse" + (pulses == 1 ? "" : "s"));
    sda_stuck_ = std::make_unique<SdaStuckDevice>(*this, pulses);
  }
  // The button is outside the chip: presses still to come (or held now) go on.
  const uint64_t hold = static_cast<uint64_t>(options_.button_hold_s * 1e12 + 0.5);
  for (double t : options_.button_presses) {
    const uint64_t from = static_cast<uint64_t>(t * 1e12 + 0.5), to = from + hold;
    if (to > now) gpio(board_map::kButton.port).schedule_press(std::max(from, now), to - std::max(from, now));
  }
  reschedule();
}

}  // namespace sim
