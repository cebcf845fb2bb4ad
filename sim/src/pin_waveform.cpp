#include "sim/pin_waveform.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/gpio.h"
#include "sim/i2c.h"

namespace sim {

namespace {
struct Pin {
  char port;
  unsigned pin;
};
constexpr Pin kPins[PinWaveform::kSignals] = {{'A', 5}, {'C', 13}, {'A', 2}, {'B', 8}, {'B', 9}};
constexpr const char* kNames[PinWaveform::kSignals] = {"PA5_LD2", "PC13_B1", "PA2_USART2_TX", "PB8_I2C1_SCL",
                                                       "PB9_I2C1_SDA"};

// USART CR1 and CR2 frame format.
constexpr uint32_t kCr1M = 1u << 12, kCr1Pce = 1u << 10, kCr1Ps = 1u << 9;
constexpr unsigned kCr2StopShift = 12;
constexpr uint64_t kStopHalfBits[4] = {2, 1, 4, 3};  // STOP 00: 1, 01: 0.5, 10: 2, 11: 1.5 stop bits

// A queue longer than this means an I2C byte that never ends while the
// rest of the board goes on: a fault of this drawing, not of the firmware.
constexpr std::size_t kQueueLimit = 1u << 20;

// One SCL period when CCR gives none (the I2C model carries on at 100 kHz).
constexpr uint64_t kFallbackBitPs = 10'000'000;

std::vector<VcdSignal> signals_of(Board& board) {
  std::vector<VcdSignal> out;
  for (std::size_t i = 0; i < PinWaveform::kSignals; ++i)
    out.push_back({kNames[i], board.gpio(kPins[i].port).level(kPins[i].pin)});
  return out;
}
}  // namespace

const char* PinWaveform::signal_name(Signal s) { return s < kSignals ? kNames[s] : "?"; }

PinWaveform::PinWaveform(Board& board, const std::string& path)
    : board_(board), vcd_(path, board.options().tool, signals_of(board)) {
  for (std::size_t i = 0; i < kSignals; ++i) gpio_[i] = board.gpio(kPins[i].port).level(kPins[i].pin);
  board_.set_pin_observer(this);
}

PinWaveform::~PinWaveform() {
  if (board_.pin_observer() == this) board_.set_pin_observer(nullptr);
}

void PinWaveform::fail(const std::string& why) {
  // Called from inside the models (and, in the emulator, from inside the
  // engine's hooks): no exception may leave; the run stops instead.
  if (error_.empty()) error_ = why;
  if (!finished_) board_.request_stop(StopKind::Limit, error_);
}

void PinWaveform::queue(uint64_t t_ps, Signal signal, bool level, bool from_line) {
  if (queue_.size() >= kQueueLimit)
    return fail("the waveform's queue of level changes overflowed (an I2C byte that never ends)");
  // Mostly in time order already; otherwise after any change at the same
  // time.
  const Change c{t_ps, signal, from_line, level};
  if (queue_.empty() || queue_.back().t_ps <= t_ps) return queue_.push_back(c);
  queue_.insert(
      std::upper_bound(queue_.begin(), queue_.end(), t_ps, [](uint64_t t, const Change& q) { return t < q.t_ps; }), c);
}

uint64_t PinWaveform::settled_ps() const {
  const uint64_t now = board_.now_ps();
  // An I2C byte on the wire is drawn when it has left; nothing after its
  // beginning is final before then.
  I2c& i2c = board_.i2c1();
  if (i2c.deadline_ps() != kNever) return std::min(now, i2c.wire_start_ps());
  return now;
}

void PinWaveform::flush(uint64_t t_ps) {
  while (!queue_.empty() && queue_.front().t_ps <= t_ps) {
    const Change c = queue_.front();
    const uint64_t t = c.t_ps;
    queue_.pop_front();
    (c.from_line ? line_ : gpio_)[c.signal] = c.level;
    if (t < vcd_.last_time_ps()) return fail("a waveform change came after a later one was written");
    vcd_.change(t, c.signal, gpio_[c.signal] && line_[c.signal]);
  }
  if (vcd_.failed()) fail(vcd_.error());
}

void PinWaveform::pin_level(char port, unsigned pin, bool level) {
  for (std::size_t i = 0; i < kSignals; ++i)
    if (kPins[i].port == port && kPins[i].pin == pin) queue(board_.now_ps(), static_cast<Signal>(i), level, false);
  flush(settled_ps());
}

void PinWaveform::uart_frame(uint64_t start_ps, uint64_t frame_ps, uint8_t byte, uint32_t cr1, uint32_t cr2) {
  const uint64_t t0 = start_ps;
  // The word after the start bit, LSB first: 8 or 9 bits (M), the last of
  // them the parity bit when PCE is set (even, or odd with PS).
  const unsigned word_bits = (cr1 & kCr1M) ? 9 : 8;
  uint32_t word = byte;
  if (cr1 & kCr1Pce) {
    const unsigned data_bits = word_bits - 1;
    word &= (1u << data_bits) - 1u;
    const bool odd_ones = __builtin_popcount(word) & 1;
    const bool parity = (cr1 & kCr1Ps) ? !odd_ones : odd_ones;
    word |= static_cast<uint32_t>(parity) << data_bits;
  }
  const uint64_t half_bits = 2u * (1u + word_bits) + kStopHalfBits[(cr2 >> kCr2StopShift) & 3u];
  // Bit k begins k whole bits into the frame.
  auto bit_start = [&](uint64_t k) {
    return t0 + (frame_ps / half_bits) * 2u * k + (frame_ps % half_bits) * 2u * k / half_bits;
  };
  queue(t0, kUsart2Tx, false);  // start bit
  for (unsigned k = 0; k < word_bits; ++k) queue(bit_start(1 + k), kUsart2Tx, (word >> k) & 1u);
  queue(bit_start(1 + word_bits), kUsart2Tx, true);  // stop bits, then idle
  flush(settled_ps());
}

void PinWaveform::warm_reset() {
  // The rest of the frame on TX never leaves; the line goes back to idle.
  const uint64_t now = board_.now_ps();
  std::erase_if(queue_, [now](const Change& c) { return c.from_line && c.signal == kUsart2Tx && c.t_ps > now; });
  queue(now, kUsart2Tx, true);
  flush(settled_ps());
}

void PinWaveform::draw_i2c_byte(uint64_t t0, uint64_t bit, uint8_t byte, bool ack) {
  // Eight bits MSB first, then the acknowledge (low) or its absence (high).
  // SDA changes in the middle of SCL's low half; SCL is high for the second
  // half of each period and held low after the ninth.
  for (unsigned i = 0; i < 9; ++i) {
    const bool level = i < 8 ? (byte >> (7 - i)) & 1u : !ack;
    queue(t0 + i * bit + bit / 4, kI2c1Sda, level);
    queue(t0 + i * bit + bit / 2, kI2c1Scl, true);
    queue(t0 + (i + 1) * bit, kI2c1Scl, false);
  }
}

void PinWaveform::i2c_wire(const I2cEvent& e, uint64_t wire_start_ps, uint64_t bit_ps) {
  const uint64_t bit = bit_ps ? bit_ps : kFallbackBitPs;
  const uint64_t now = board_.now_ps();
  switch (e.kind) {
    case I2cEvent::Kind::Start:
    case I2cEvent::Kind::RepeatedStart:
      // SDA released, SCL released, then SDA falls while SCL is high (the
      // start condition) and SCL follows.
      queue(now + bit / 8, kI2c1Sda, true);
      queue(now + bit / 4, kI2c1Scl, true);
      queue(now + bit / 2, kI2c1Sda, false);
      queue(now + 3 * bit / 4, kI2c1Scl, false);
      break;
    case I2cEvent::Kind::Address:
    case I2cEvent::Kind::Data: draw_i2c_byte(wire_start_ps, bit, e.byte, e.ack); break;
    case I2cEvent::Kind::ArbitrationLost:
      // The address went out until another master won the bus; this
      // interface lets go of both lines.
      draw_i2c_byte(wire_start_ps, bit, e.byte, false);
      queue(wire_start_ps + 9 * bit, kI2c1Scl, true);
      break;
    case I2cEvent::Kind::Stop:
      // SDA low while SCL is low, SCL released, then SDA rises while SCL is
      // high (the stop condition).
      queue(wire_start_ps + bit / 4, kI2c1Sda, false);
      queue(wire_start_ps + bit / 2, kI2c1Scl, true);
      queue(wire_start_ps + 3 * bit / 4, kI2c1Sda, true);
      break;
  }
  flush(settled_ps());
}

bool PinWaveform::finish() {
  if (finished_) return error_.empty();
  finished_ = true;
  const uint64_t now = board_.now_ps();
  flush(now);
  queue_.clear();
  if (!vcd_.finish(now) && error_.empty()) error_ = vcd_.error();
  return error_.empty();
}

}  // namespace sim
