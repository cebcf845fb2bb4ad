#include "sim/accelerometer.h"

#include <stdexcept>

#include "hex.h"
#include "sim/board.h"

namespace sim {

Accelerometer::Accelerometer(Board& board, uint8_t who_am_i, std::unique_ptr<SampleSource> source)
    : board_(board), who_am_i_(who_am_i), source_(std::move(source)) {}

void Accelerometer::start(bool read) {
  // A write phase begins with the register address.
  if (!read) pointer_next_ = true;
}

void Accelerometer::stop() { pointer_next_ = false; }

bool Accelerometer::write(uint8_t byte) {
  if (pointer_next_) {
    pointer_ = byte;
    pointer_next_ = false;
    return true;
  }
  if (pointer_ == CTRL)
    ctrl_ = byte;
  else
    board_.report(ReportKind::Unimplemented, "accelerometer: write of " + text::hex(byte, 2) + " to register " +
                                                 text::hex(pointer_, 2) + ", which is not modelled");
  ++pointer_;
  return true;
}

uint8_t Accelerometer::read() {
  const uint8_t v = register_value(pointer_);
  ++pointer_;
  return v;
}

uint8_t Accelerometer::register_value(uint8_t reg) {
  if (reg == WHO_AM_I) return who_am_i_;
  if (reg == CTRL) return ctrl_;
  if (reg >= OUTX_L && reg <= OUTZ_H) {
    if (!running()) return 0;  // no output before a data rate is set
    if (reg == OUTX_L) latch();
    return out_[reg - OUTX_L];
  }
  board_.report(ReportKind::Unimplemented,
                "accelerometer: read of register " + text::hex(reg, 2) + ", which is not modelled");
  return 0;
}

void Accelerometer::latch() {
  if (ended_) return;
  std::optional<Sample> s;
  try {
    s = source_->next();
  } catch (const std::exception& e) {
    ended_ = true;
    board_.report(ReportKind::Input, e.what());
    board_.request_stop(StopKind::ModelError, std::string("model error: ") + e.what());
    return;
  }
  if (!s) {
    ended_ = true;
    board_.request_stop(StopKind::Limit, "limit: end of the recording after " + std::to_string(samples_) + " samples");
    return;
  }
  latest_ = *s;
  for (int axis = 0; axis < 3; ++axis) {
    const auto raw = static_cast<uint16_t>(latest_[static_cast<std::size_t>(axis)]);
    out_[static_cast<std::size_t>(2 * axis)] = static_cast<uint8_t>(raw & 0xFFu);
    out_[static_cast<std::size_t>(2 * axis + 1)] = static_cast<uint8_t>(raw >> 8);
  }
  ++samples_;
}

}  // namespace sim
