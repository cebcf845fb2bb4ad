#include "sim/accelerometer.h"

#include <stdexcept>

#include "hex.h"
#include "sim/board.h"

namespace sim {

Accelerometer::Accelerometer(Board& board, uint8_t who_am_i, std::unique_ptr<SampleSource> source,
                             std::optional<double> recording_hz)
    : board_(board), who_am_i_(who_am_i), source_(std::move(source)), recording_hz_(recording_hz) {}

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
    set_control(byte);
  else if (pointer_ == CTRL3)
    set_ctrl3(byte);
  else
    board_.report(ReportKind::Unimplemented, "accelerometer: write of " + text::hex(byte, 2) + " to register " +
                                                 text::hex(pointer_, 2) + ", which is not modelled");
  if (ctrl3_ & kCtrl3IfInc) ++pointer_;
  return true;
}

void Accelerometer::set_control(uint8_t byte) {
  const auto rate = odr::rate_of_control(byte);
  if (!rate) {
    board_.report(ReportKind::GuestError, "accelerometer: CTRL1 (0x10) written " + text::hex(byte, 2) +
                                              ": output data rate code " + text::hex(byte >> 4, 1) +
                                              " is not allowed (0 to 0xA)");
    return;
  }
  if ((byte & 0x0Fu) != 0)
    board_.report(ReportKind::Unimplemented, "accelerometer: CTRL1 (0x10) written " + text::hex(byte, 2) +
                                                 ": full scale and filter bandwidth (bits 3:0) are not modelled");
  if (rate_.powered() && rate->centi_hz != rate_.centi_hz) {
    board_.report(ReportKind::Unimplemented,
                  "accelerometer: CTRL1 (0x10) written " + text::hex(byte, 2) +
                      " while the outputs run: a change of the output data rate is not modelled (the rate stays)");
    return;
  }
  ctrl_ = byte;
  if (rate_.powered()) return;  // the same rate again: the outputs run on
  rate_ = *rate;
  start_ps_ = board_.now_ps();
  updates_done_ = 0;
}

void Accelerometer::set_ctrl3(uint8_t byte) {
  const uint8_t modelled = kCtrl3Bdu | kCtrl3IfInc;
  if ((byte & ~modelled) != (kCtrl3Reset & ~modelled))
    board_.report(ReportKind::Unimplemented, "accelerometer: CTRL3 (0x12) written " + text::hex(byte, 2) +
                                                 ": only BDU (bit 6) and IF_INC (bit 2) are modelled");
  ctrl3_ = static_cast<uint8_t>((byte & modelled) | (kCtrl3Reset & ~modelled));
  if (!(ctrl3_ & kCtrl3Bdu)) frozen_ = {};
}

uint8_t Accelerometer::read() {
  const uint8_t v = register_value(pointer_);
  if (ctrl3_ & kCtrl3IfInc) ++pointer_;
  return v;
}

uint8_t Accelerometer::register_value(uint8_t reg) {
  if (reg == WHO_AM_I) return who_am_i_;
  if (reg == CTRL) return ctrl_;
  if (reg == CTRL3) return ctrl3_;
  if (reg >= OUTX_L && reg <= OUTZ_H) {
    const std::size_t i = reg - OUTX_L, axis = i / 2;
    if (reg == OUTX_L) ++samples_;
    catch_up();
    const uint8_t v = out_[i];
    if (ctrl3_ & kCtrl3Bdu) frozen_[axis] = (i % 2 == 0);
    if (observer_) observer_(OutputRead{board_.now_ps(), reg, v, out_update_[i]});
    return v;
  }
  board_.report(ReportKind::Unimplemented,
                "accelerometer: read of register " + text::hex(reg, 2) + ", which is not modelled");
  return 0;
}

void Accelerometer::catch_up() {
  if (!rate_.powered() || ended_) return;
  const uint64_t now = board_.now_ps();
  const uint64_t done = odr::updates_by(now - start_ps_, rate_);
  if (done == updates_done_) return;
  updates_done_ = done;
  // Only the latest update shows; the ones before it were overwritten
  // unread.
  Update u;
  u.n = done - 1;
  u.since_start_ps = odr::update_offset_ps(u.n, rate_);
  u.time_ps = start_ps_ + u.since_start_ps;
  u.odr_hz = rate_.hz();
  u.record = odr::record_of_update(u.n, rate_, recording_hz_);
  std::optional<Sample> s;
  try {
    s = source_->at(u);
  } catch (const std::exception& e) {
    ended_ = true;
    board_.report(ReportKind::Input, e.what());
    board_.request_stop(StopKind::ModelError, std::string("model error: ") + e.what());
    return;
  }
  if (!s) {
    ended_ = true;
    board_.request_stop(StopKind::Limit, "limit: end of the recording after " + std::to_string(u.record) +
                                             " records (" + std::to_string(fetched_) + " sensor updates read)");
    return;
  }
  latest_ = *s;
  ++fetched_;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (frozen_[axis]) continue;
    const auto raw = static_cast<uint16_t>(latest_[axis]);
    out_[2 * axis] = static_cast<uint8_t>(raw & 0xFFu);
    out_[2 * axis + 1] = static_cast<uint8_t>(raw >> 8);
    out_update_[2 * axis] = out_update_[2 * axis + 1] = static_cast<int64_t>(u.n);
  }
}

}  // namespace sim
