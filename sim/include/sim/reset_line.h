// The board's reset line (NRST) as a source of timed events: a warm reset
// injected at a board time, or in the middle of a byte on a bus, lands
// when its time comes like any other model event, so that nothing that
// skips ahead (a poll, a sleep) passes it. It has no registers.
#pragma once

#include <cstdint>

#include "sim/peripheral.h"

namespace sim {

class ResetLine : public Peripheral {
 public:
  explicit ResetLine(Board& board);

  // A reset at board time `at_ps` (the earliest of several wins; the
  // others are dropped, since the first one restarts everything).
  void schedule(uint64_t at_ps);

  uint32_t read(uint32_t, uint32_t) override { return 0; }
  void write(uint32_t, uint32_t, uint32_t) override {}
  const char* register_name(uint32_t) const override { return nullptr; }
  uint64_t deadline_ps() const override;
  void on_deadline() override;

 private:
  uint64_t scheduled_ = kNever;
};

}  // namespace sim
