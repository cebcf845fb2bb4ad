#include "sim/i2c.h"

#include <cstdio>

#include "sim/board.h"
#include "sim/rcc.h"

namespace sim {

namespace {
// CR1
constexpr uint32_t PE = 1u << 0, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10, POS = 1u << 11, SWRST = 1u << 15;
// SR1
constexpr uint32_t SB = 1u << 0, ADDR = 1u << 1, BTF = 1u << 2, RXNE = 1u << 6, TXE = 1u << 7, ARLO = 1u << 9,
                   AF = 1u << 10;
constexpr uint32_t kSr1ClearableErrors = 0xDF00;  // BERR ARLO AF OVR PECERR TIMEOUT SMBALERT: write 0
// SR2
constexpr uint32_t MSL = 1u << 0, BUSY = 1u << 1, TRA = 1u << 2;

constexpr Reg<I2c> kRegs[] = {
    // Modelled: PE, NOSTRETCH (clock stretching changes no timing here),
    // START, STOP, ACK, POS, SWRST. Not: SMBus, PEC, general call, ALERT.
    {"CR1", I2c::CR1, 0x0000, 0xBFFB, 0x8F81, nullptr, &I2c::write_cr1},
    // FREQ; the interrupt and DMA enables are not modelled (polled use).
    {"CR2", I2c::CR2, 0x0000, 0x1F3F, 0x003F, nullptr, &I2c::write_timing},
    // The own address matters only in slave mode; bit 14 is kept at 1 by software.
    {"OAR1", I2c::OAR1, 0x0000, 0xC3FF, 0xC3FF},
    {"OAR2", I2c::OAR2, 0x0000, 0x00FF, 0x00FE},
    {"DR", I2c::DR, 0x0000, 0x00FF, 0x00FF, &I2c::read_dr, &I2c::write_dr},
    // Status bits are read-only; writing 1 to anything or 0 to a status bit
    // does nothing, writing 0 clears an error flag.
    {"SR1", I2c::SR1, 0x0000, 0, 0xFFFF, &I2c::read_sr1, &I2c::write_sr1},
    {"SR2", I2c::SR2, 0x0000, 0, 0, &I2c::read_sr2, nullptr, true},
    {"CCR", I2c::CCR, 0x0000, 0xCFFF, 0xCFFF, nullptr, &I2c::write_timing},
    {"TRISE", I2c::TRISE, 0x0002, 0x003F, 0x003F, nullptr, &I2c::write_timing},
    // The noise filters change no timing here.
    {"FLTR", I2c::FLTR, 0x0000, 0x001F, 0x001F},
};

const char* kind_name(I2cEvent::Kind k) {
  switch (k) {
    case I2cEvent::Kind::Start: return "start";
    case I2cEvent::Kind::RepeatedStart: return "repeated start";
    case I2cEvent::Kind::Address: return "address";
    case I2cEvent::Kind::Data: return "data";
    case I2cEvent::Kind::Stop: return "stop";
    case I2cEvent::Kind::ArbitrationLost: return "arbitration lost";
  }
  return "?";
}
}  // namespace

std::string describe(const I2cEvent& e) {
  char b[96];
  switch (e.kind) {
    case I2cEvent::Kind::Address:
      std::snprintf(b, sizeof b, "#%llu address 0x%02X (%s) %s", static_cast<unsigned long long>(e.transfer), e.byte,
                    e.read ? "read" : "write", e.ack ? "ACK" : "NACK");
      break;
    case I2cEvent::Kind::Data:
      std::snprintf(b, sizeof b, "#%llu data 0x%02X %s %s", static_cast<unsigned long long>(e.transfer), e.byte,
                    e.read ? "from device" : "to device", e.ack ? "ACK" : "NACK");
      break;
    default: std::snprintf(b, sizeof b, "#%llu %s", static_cast<unsigned long long>(e.transfer), kind_name(e.kind));
  }
  return b;
}

I2c::I2c(Board& board) : TablePeripheral(board, "I2C1", kBase, 0x400, kRegs) {}

bool I2c::clocked() const { return board_.rcc().apb1_enabled(21); }

uint64_t I2c::bit_ps() const {
  const uint32_t ccr = reg(CCR), value = ccr & 0xFFFu;
  const uint64_t pclk1 = board_.rcc().pclk1_hz();
  if (value == 0 || pclk1 == 0) return 0;
  uint64_t clocks = 2u * value;                                            // standard mode: high = low = CCR
  if (ccr & 0x8000u) clocks = (ccr & 0x4000u) ? 25u * value : 3u * value;  // fast mode
  return clocks * 1'000'000'000'000ull / pclk1;
}

void I2c::set_sr1(uint32_t bits, bool on) { reg(SR1) = on ? (reg(SR1) | bits) : (reg(SR1) & ~bits); }
void I2c::set_sr2(uint32_t bits, bool on) { reg(SR2) = on ? (reg(SR2) | bits) : (reg(SR2) & ~bits); }

I2cDevice* I2c::find(uint8_t address7) const {
  for (I2cDevice* d : devices_)
    if (d->address() == address7) return d;
  return nullptr;
}

void I2c::log(I2cEvent::Kind kind, uint8_t byte, bool read, bool ack) {
  const I2cEvent e{board_.now_ps(), transfer_, kind, byte, read, ack};
  if (FILE* f = board_.trace(&Trace::i2c))
    std::fprintf(f, "i2c %s: %s\n", board_.time_text().c_str(), describe(e).c_str());
  if (log_limit_ == 0) return;
  if (log_.size() >= log_limit_) log_.pop_front();
  log_.push_back(e);
}

void I2c::schedule(Action action, uint64_t periods) {
  uint64_t bit = bit_ps();
  if (bit == 0) {
    board_.report("I2C1 CCR is 0 or PCLK1 is off: the bus has no clock", true);
    bit = 10'000'000;  // carry on at 100 kHz
  }
  action_ = action;
  deadline_ = board_.now_ps() + periods * bit;
  board_.reschedule();
}

void I2c::reset_state() {
  phase_ = Phase::Idle;
  action_ = Action::None;
  deadline_ = kNever;
  if (master_ && device_) device_->stop();
  master_ = false;
  device_ = nullptr;
  dr_full_ = rx_held_ = rx_done_ = false;
  sr1_read_ = false;
  board_.reschedule();
}

void I2c::check_timing() {
  if (timing_checked_) return;
  timing_checked_ = true;
  const uint32_t freq = reg(CR2) & 0x3Fu;
  const uint32_t pclk1 = board_.rcc().pclk1_hz();
  if (freq < 2 || freq > 50)
    board_.report("I2C1 CR2 FREQ " + std::to_string(freq) + " MHz is outside 2 to 50 MHz", true);
  else if (pclk1 % 1'000'000u == 0 && freq != pclk1 / 1'000'000u)
    board_.report("I2C1 CR2 FREQ " + std::to_string(freq) + " MHz does not match PCLK1 (" +
                      std::to_string(pclk1 / 1'000'000u) + " MHz)",
                  true);
  const uint32_t ccr = reg(CCR), trise = reg(TRISE) & 0x3Fu;
  const bool fast = ccr & 0x8000u;
  if (!fast && (ccr & 0xFFFu) < 4)
    board_.report("I2C1 CCR " + std::to_string(ccr & 0xFFFu) + " is below 4 in standard mode", true);
  const uint32_t want = fast ? freq * 300u / 1000u + 1u : freq + 1u;
  if (trise != want)
    board_.report("I2C1 TRISE " + std::to_string(trise) + " should be " + std::to_string(want) + " for FREQ " +
                      std::to_string(freq) + " MHz in " + (fast ? "fast" : "standard") + " mode",
                  true);
}

uint32_t I2c::write_timing(uint32_t offset, uint32_t stored, uint32_t written, uint32_t lanes) {
  uint32_t writable = 0x3Fu;
  if (offset == CR2) writable = 0x1F3Fu;
  if (offset == CCR) writable = 0xCFFFu;
  if (offset != CR2 && (reg(CR1) & PE))
    board_.report(std::string("I2C1 ") + (offset == CCR ? "CCR" : "TRISE") + " written while PE is set", true);
  timing_checked_ = false;
  const uint32_t m = writable & lanes;
  return (stored & ~m) | (written & m);
}

uint32_t I2c::write_cr1(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t m = 0xBFFBu & lanes;
  uint32_t v = (stored & ~m) | (written & m);
  if (v & SWRST) {
    // Software reset: every register back to its reset value.
    reset_state();
    for (const auto& r : table()) reg(r.offset) = r.reset;
    timing_checked_ = false;
    return SWRST;
  }
  if (!(v & PE)) {
    if (phase_ != Phase::Idle && phase_ != Phase::Lost)
      board_.report("I2C1 disabled (CR1 PE cleared) during a transfer", true);
    if (phase_ != Phase::Lost) reset_state();
    reg(SR1) = 0;
    reg(SR2) = 0;
    return v & ~(START | STOP | ACK);
  }
  const bool new_start = (v & START) && !(stored & START);
  const bool new_stop = (v & STOP) && !(stored & STOP);
  reg(CR1) = v;
  const bool wire_idle = action_ == Action::None;
  if (new_start) {
    if (phase_ == Phase::Idle) {
      if (!busy_other_ && !board_.faults().i2c_busy(board_.now_ps())) begin_start();
      // otherwise START waits for the bus to be free
    } else if (master_ && wire_idle && phase_ != Phase::Starting && phase_ != Phase::Stopping) {
      begin_start();
    }
  }
  if (new_stop && !(reg(CR1) & START)) {
    if (!master_)
      reg(CR1) &= ~STOP;
    else if (wire_idle && phase_ != Phase::Stopping)
      begin_stop();
    // otherwise the stop follows the current byte or start condition
  }
  return reg(CR1);
}

void I2c::begin_start() {
  const bool repeated = master_;
  if (!repeated) {
    ++transfer_;
    failed_this_ = false;
  }
  log(repeated ? I2cEvent::Kind::RepeatedStart : I2cEvent::Kind::Start);
  check_timing();
  if (repeated) device_ = nullptr;  // the device is addressed again
  master_ = true;
  phase_ = Phase::Starting;
  set_sr1(TXE | BTF | RXNE, false);
  dr_full_ = rx_held_ = false;
  schedule(Action::StartDone, 1);
}

void I2c::begin_stop() {
  phase_ = Phase::Stopping;
  set_sr1(TXE | BTF, false);
  schedule(Action::StopDone, 1);
}

void I2c::begin_byte(Action action, uint8_t byte) {
  shift_ = byte;
  schedule(action, 9);  // 8 data bits and the acknowledge bit
}

void I2c::receive_next() {
  if (rx_done_ || rx_held_ || !device_) return;
  rx_ack_ = reg(CR1) & ACK;  // with POS set, ACK decides for the byte now starting
  phase_ = Phase::Receive;
  schedule(Action::RxDone, 9);
}

void I2c::after_byte() {
  if (reg(CR1) & START) {
    begin_start();
  } else if (reg(CR1) & STOP) {
    begin_stop();
  } else if (phase_ == Phase::Transmit) {
    if (dr_full_) {
      dr_full_ = false;
      set_sr1(TXE, true);
      begin_byte(Action::TxDone, tx_byte_);
    } else {
      set_sr1(BTF, true);
    }
  } else if (phase_ == Phase::Receive) {
    receive_next();
  }
}

void I2c::on_deadline() {
  const Action a = action_;
  action_ = Action::None;
  deadline_ = kNever;
  switch (a) {
    case Action::None: break;
    case Action::StartDone:
      reg(CR1) &= ~START;
      set_sr1(SB, true);
      set_sr2(MSL, true);
      sr1_read_ = false;
      phase_ = Phase::StartSent;
      if (reg(CR1) & STOP) begin_stop();
      break;
    case Action::AddressDone: {
      const uint8_t addr7 = shift_ >> 1;
      reading_ = shift_ & 1u;
      const uint64_t now = board_.now_ps();
      if (board_.faults().arbitration_loss(transfer_, now)) {
        log(I2cEvent::Kind::ArbitrationLost, shift_, reading_);
        set_sr1(ARLO, true);
        set_sr2(MSL | TRA, false);
        if (!failed_this_) ++failed_, failed_this_ = true;
        master_ = false;
        device_ = nullptr;
        phase_ = Phase::Lost;
        busy_other_ = true;  // the other master finishes its transfer
        reg(CR1) &= ~(START | STOP);
        schedule(Action::BusFree, 20);
        break;
      }
      I2cDevice* dev = find(addr7);
      bool ack = dev && !board_.faults().nack_address(transfer_, now);
      if (ack && reading_ && pointer_known_ && board_.faults().nack_register(pointer_, now)) ack = false;
      log(I2cEvent::Kind::Address, shift_, reading_, ack);
      if (!ack) {
        set_sr1(AF, true);
        if (!failed_this_) ++failed_, failed_this_ = true;
        device_ = nullptr;
        phase_ = Phase::Stalled;
        after_stall();
        break;
      }
      device_ = dev;
      device_->start(reading_);
      if (!reading_) pointer_known_ = false;
      reg_byte_next_ = !reading_;
      set_sr1(ADDR, true);
      set_sr2(TRA, !reading_);
      sr1_read_ = false;
      phase_ = Phase::AddressAcked;
      break;
    }
    case Action::TxDone: {
      bool ack;
      const uint64_t now = board_.now_ps();
      if (reg_byte_next_) {
        reg_byte_next_ = false;
        pointer_ = shift_;
        pointer_known_ = true;
        ack = device_->write(shift_);
      } else {
        ack = !(pointer_known_ && board_.faults().nack_register(pointer_, now)) && device_->write(shift_);
        if (pointer_known_) ++pointer_;
      }
      log(I2cEvent::Kind::Data, shift_, false, ack);
      if (!ack) {
        set_sr1(AF, true);
        if (!failed_this_) ++failed_, failed_this_ = true;
        phase_ = Phase::Stalled;
        dr_full_ = false;
        after_stall();
        break;
      }
      after_byte();
      break;
    }
    case Action::RxDone: {
      const uint8_t b = device_->read();
      const bool ack = (reg(CR1) & POS) ? rx_ack_ : (reg(CR1) & ACK) != 0;
      log(I2cEvent::Kind::Data, b, true, ack);
      if (!ack) rx_done_ = true;
      if (reg(SR1) & RXNE) {
        rx_held_ = true;
        held_ = b;
        set_sr1(BTF, true);
      } else {
        rx_dr_ = b;
        set_sr1(RXNE, true);
      }
      after_byte();
      break;
    }
    case Action::StopDone:
      log(I2cEvent::Kind::Stop);
      reg(CR1) &= ~STOP;
      set_sr2(MSL | TRA, false);
      set_sr1(TXE | BTF, false);
      if (device_) device_->stop();
      device_ = nullptr;
      master_ = false;
      pointer_known_ = false;
      phase_ = Phase::Idle;
      if (reg(CR1) & START) begin_start();
      break;
    case Action::BusFree:
      busy_other_ = false;
      phase_ = Phase::Idle;
      if ((reg(CR1) & START) && !board_.faults().i2c_busy(board_.now_ps())) begin_start();
      break;
  }
  board_.reschedule();
}

void I2c::after_stall() {
  // After a refused byte the master must end the transfer or start again;
  // a request made while the byte was on the wire is carried out now.
  if (reg(CR1) & START)
    begin_start();
  else if (reg(CR1) & STOP)
    begin_stop();
}

uint32_t I2c::read_sr1(uint32_t, uint32_t stored) {
  sr1_read_ = true;
  return stored;
}

uint32_t I2c::write_sr1(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  return stored & ~(~written & lanes & kSr1ClearableErrors);
}

uint32_t I2c::read_sr2(uint32_t, uint32_t stored) {
  uint32_t v = stored & ~BUSY;
  if (master_ || busy_other_ || board_.faults().i2c_busy(board_.now_ps())) v |= BUSY;
  if ((reg(SR1) & ADDR) && sr1_read_) {
    // ADDR is cleared by reading SR1, then SR2.
    set_sr1(ADDR, false);
    sr1_read_ = false;
    if (reg(SR2) & TRA) {
      phase_ = Phase::Transmit;
      set_sr1(TXE, true);
      if (dr_full_) {
        dr_full_ = false;
        begin_byte(Action::TxDone, tx_byte_);
      }
    } else {
      phase_ = Phase::Receive;
      rx_done_ = rx_held_ = false;
      receive_next();
    }
  }
  return v;
}

uint32_t I2c::write_dr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint8_t byte = static_cast<uint8_t>((written & lanes) & 0xFFu);
  if (phase_ == Phase::StartSent && (reg(SR1) & SB)) {
    if (!sr1_read_) board_.report("I2C1 DR written while SB is set without reading SR1 first", true);
    set_sr1(SB, false);
    phase_ = Phase::Address;
    begin_byte(Action::AddressDone, byte);
  } else if (phase_ == Phase::Transmit && action_ == Action::None) {
    set_sr1(BTF, false);
    set_sr1(TXE, true);  // straight into the shift register
    begin_byte(Action::TxDone, byte);
  } else if ((phase_ == Phase::Transmit || phase_ == Phase::AddressAcked) && !dr_full_) {
    dr_full_ = true;
    tx_byte_ = byte;
    set_sr1(TXE, false);
  } else if (phase_ == Phase::Transmit || phase_ == Phase::AddressAcked) {
    board_.report("I2C1 DR written while TXE is clear: a byte is lost", true);
  } else {
    board_.report("I2C1 DR written with no transmission in progress", true);
  }
  return (stored & ~0xFFu) | byte;
}

uint32_t I2c::read_dr(uint32_t, uint32_t stored) {
  if (!(reg(SR1) & RXNE)) return stored & 0xFFu;
  const uint8_t b = rx_dr_;
  set_sr1(RXNE, false);
  if (rx_held_) {
    rx_held_ = false;
    rx_dr_ = held_;
    set_sr1(RXNE, true);
    set_sr1(BTF, false);
    if (action_ == Action::None) after_byte();
  }
  board_.reschedule();
  return b;
}

}  // namespace sim
