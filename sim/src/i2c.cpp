#include "sim/i2c.h"

#include <cstdio>

#include "hex.h"
#include "sim/board.h"
#include "sim/gpio.h"
#include "sim/pin_observer.h"
#include "sim/rcc.h"

namespace sim {

namespace {
// CR1
constexpr uint32_t PE = 1u << 0, SMBUS = 1u << 1, SMBTYPE = 1u << 3, ENARP = 1u << 4, ENPEC = 1u << 5, ENGC = 1u << 6,
                   NOSTRETCH = 1u << 7, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10, POS = 1u << 11, PEC = 1u << 12,
                   ALERT = 1u << 13, SWRST = 1u << 15;
// CR2
constexpr uint32_t FREQ = 0x3Fu;
// SR1: flags the interface sets and clears, errors the software clears by writing 0
constexpr uint32_t SB = 1u << 0, ADDR = 1u << 1, BTF = 1u << 2, RXNE = 1u << 6, TXE = 1u << 7, BERR = 1u << 8,
                   ARLO = 1u << 9, AF = 1u << 10;
constexpr uint32_t kSr1Flags = 0x00DF;   // SB ADDR BTF ADD10 STOPF RXNE TXE
constexpr uint32_t kSr1Errors = 0xDF00;  // BERR ARLO AF OVR PECERR TIMEOUT SMBALERT
// SR2
constexpr uint32_t MSL = 1u << 0, BUSY = 1u << 1, TRA = 1u << 2;

// SMBus, packet error checking and general call are not modelled;
// NOSTRETCH is (clock stretching changes no timing here).
constexpr Field kCr1Unmodelled[] = {{"SMBUS", SMBUS}, {"SMBTYPE", SMBTYPE}, {"ENARP", ENARP}, {"ENPEC", ENPEC},
                                    {"ENGC", ENGC},   {"PEC", PEC},         {"ALERT", ALERT}};
// Polled use: the interrupt and DMA requests are not modelled.
constexpr Field kCr2Unmodelled[] = {
    {"ITERREN", 1u << 8}, {"ITEVTEN", 1u << 9}, {"ITBUFEN", 1u << 10}, {"DMAEN", 1u << 11}, {"LAST", 1u << 12}};
constexpr Field kOar2Unmodelled[] = {{"ENDUAL", 1u << 0}};

constexpr Reg<I2c> kRegs[] = {
    {.name = "CR1",
     .offset = I2c::CR1,
     .bits = {.rw = PE | NOSTRETCH | START | STOP | ACK | POS | SWRST | mask_of(kCr1Unmodelled)},
     .unmodelled = kCr1Unmodelled,
     .on_write = &I2c::cr1_written},
    {.name = "CR2",
     .offset = I2c::CR2,
     .bits = {.rw = FREQ | mask_of(kCr2Unmodelled)},
     .unmodelled = kCr2Unmodelled,
     .on_write = &I2c::timing_written},
    // The own address matters only in slave mode; bit 14 is kept at 1 by software.
    {.name = "OAR1", .offset = I2c::OAR1, .bits = {.rw = 0xC3FF}},
    {.name = "OAR2", .offset = I2c::OAR2, .bits = {.rw = 0x00FF}, .unmodelled = kOar2Unmodelled},
    {.name = "DR", .offset = I2c::DR, .bits = {.rw = 0x00FF}, .on_read = &I2c::read_dr, .on_write = &I2c::dr_written},
    {.name = "SR1",
     .offset = I2c::SR1,
     .bits = {.r = kSr1Flags, .rc_w0 = kSr1Errors},
     .on_read = &I2c::read_sr1,
     .read_repeats = true},
    // Reading it after SR1 clears ADDR; a read right after it finds ADDR
    // clear already.
    {.name = "SR2", .offset = I2c::SR2, .on_read = &I2c::read_sr2, .kind = RegKind::ReadOnly, .reread_repeats = true},
    {.name = "CCR", .offset = I2c::CCR, .bits = {.rw = 0xCFFF}, .on_write = &I2c::timing_written},
    {.name = "TRISE", .offset = I2c::TRISE, .reset = 0x0002, .bits = {.rw = 0x003F}, .on_write = &I2c::timing_written},
    // The noise filters change no timing here.
    {.name = "FLTR", .offset = I2c::FLTR, .bits = {.rw = 0x001F}},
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
  std::string transfer = "#";
  transfer += std::to_string(e.transfer);
  transfer += ' ';
  const std::string ack = e.ack ? " ACK" : " NACK";
  switch (e.kind) {
    case I2cEvent::Kind::Address:
      return transfer + "address " + text::hex(e.byte, 2) + (e.read ? " (read)" : " (write)") + ack;
    case I2cEvent::Kind::Data:
      return transfer + "data " + text::hex(e.byte, 2) + (e.read ? " from device" : " to device") + ack;
    default: return transfer + kind_name(e.kind);
  }
}

I2c::I2c(Board& board) : TablePeripheral(board, block_of(BlockId::I2c1), kRegs) {}

uint64_t I2c::bit_ps() const {
  const uint32_t ccr = reg(CCR);
  const uint64_t pclk1 = board_.rcc().pclk1_hz();
  // Every condition and byte asks; the setting rarely changes.
  if (ccr == bit_ccr_ && pclk1 == bit_pclk1_) return bit_ps_;
  bit_ccr_ = ccr;
  bit_pclk1_ = pclk1;
  bit_ps_ = period_ps(ccr, pclk1);
  return bit_ps_;
}

uint64_t I2c::period_ps(uint32_t ccr, uint64_t pclk1) {
  const uint32_t value = ccr & 0xFFFu;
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
  if (PinObserver* pins = board_.pin_observer()) pins->i2c_wire(e, wire_start_, bit_ps());
  if (log_limit_ == 0) return;
  if (log_.size() >= log_limit_) log_.pop_front();
  log_.push_back(e);
}

void I2c::schedule(Action action, uint64_t periods) {
  uint64_t bit = bit_ps();
  if (bit == 0) {
    board_.report(ReportKind::GuestError, "I2C1 CCR is 0 or PCLK1 is off: the bus has no clock");
    bit = 10'000'000;  // carry on at 100 kHz
  }
  action_ = action;
  wire_start_ = board_.now_ps();
  deadline_ = wire_start_ + periods * bit;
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
  const uint32_t freq = reg(CR2) & FREQ;
  const uint32_t pclk1 = board_.rcc().pclk1_hz();
  if (freq < 2 || freq > 50)
    board_.report(ReportKind::ChipRule, "I2C1 CR2 FREQ " + std::to_string(freq) + " MHz is outside 2 to 50 MHz");
  else if (pclk1 % 1'000'000u == 0 && freq != pclk1 / 1'000'000u)
    board_.report(ReportKind::ChipRule, "I2C1 CR2 FREQ " + std::to_string(freq) + " MHz does not match PCLK1 (" +
                                            std::to_string(pclk1 / 1'000'000u) + " MHz)");
  const uint32_t ccr = reg(CCR), trise = reg(TRISE) & 0x3Fu;
  const bool fast = ccr & 0x8000u;
  if (!fast && (ccr & 0xFFFu) < 4)
    board_.report(ReportKind::ChipRule, "I2C1 CCR " + std::to_string(ccr & 0xFFFu) + " is below 4 in standard mode");
  const uint32_t want = fast ? freq * 300u / 1000u + 1u : freq + 1u;
  if (trise != want)
    board_.report(ReportKind::ChipRule, "I2C1 TRISE " + std::to_string(trise) + " should be " + std::to_string(want) +
                                            " for FREQ " + std::to_string(freq) + " MHz in " +
                                            (fast ? "fast" : "standard") + " mode");
}

void I2c::timing_written(const Write& w) {
  if (w.offset != CR2 && (reg(CR1) & PE))
    board_.report(ReportKind::ChipRule,
                  std::string("I2C1 ") + (w.offset == CCR ? "CCR" : "TRISE") + " written while PE is set");
  timing_checked_ = false;
}

void I2c::cr1_written(const Write& w) {
  uint32_t& cr1 = reg(CR1);
  // START and STOP stay set until the interface has generated them; a write
  // of CR1 meanwhile may request a second START or STOP (SWRST aside, the
  // way out of a stuck interface).
  if ((w.before & (START | STOP)) && !(cr1 & SWRST))
    board_.report(ReportKind::GuestError, std::string("I2C1 CR1 written (") + text::hex(w.after) + ") while " +
                                              ((w.before & STOP) ? "STOP" : "START") +
                                              " is pending: software must not write CR1 until the interface has "
                                              "cleared START and STOP");
  if (cr1 & SWRST) {
    // Software reset: every register back to its reset value.
    reset_state();
    reset_registers();
    cr1 = SWRST;
    timing_checked_ = false;
    return;
  }
  if (!(cr1 & PE)) {
    if (phase_ != Phase::Idle && phase_ != Phase::Lost)
      board_.report(ReportKind::GuestError, "I2C1 disabled (CR1 PE cleared) during a transfer");
    if (phase_ != Phase::Lost) reset_state();
    reg(SR1) = 0;
    reg(SR2) = 0;
    cr1 &= ~(START | STOP | ACK);
    return;
  }
  const bool wire_idle = action_ == Action::None;
  if (w.rose(START)) {
    if (phase_ == Phase::Idle) {
      if (!busy_other_ && !board_.faults().i2c_busy(board_.now_ps()) && !lines_held_low()) begin_start();
      // otherwise START waits for the bus to be free
    } else if (master_ && wire_idle && phase_ != Phase::Starting && phase_ != Phase::Stopping) {
      begin_start();
    }
  }
  if (w.rose(STOP) && !(cr1 & START)) {
    if (!master_)
      cr1 &= ~STOP;
    else if (wire_idle && phase_ != Phase::Stopping)
      begin_stop();
    // otherwise the stop follows the current byte or start condition
  }
}

void I2c::begin_start() {
  const bool repeated = master_;
  pins_.check(board_, repeated ? "generates a repeated START" : "generates a START");
  check_stop_after_acked_byte("a repeated START");
  if (!repeated) {
    ++transfer_;
    failed_this_ = false;
  }
  after_repeated_start_ = repeated;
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
  check_stop_after_acked_byte("STOP");
  phase_ = Phase::Stopping;
  set_sr1(TXE | BTF, false);
  schedule(Action::StopDone, 1);
}

void I2c::begin_byte(Action action, uint8_t byte) {
  shift_ = byte;
  schedule(action, 9);  // 8 data bits and the acknowledge bit
  reset_in_byte(action == Action::AddressDone ? (after_repeated_start_ ? I2cPhase::RepeatedStart : I2cPhase::Address)
                                              : (reg_byte_next_ ? I2cPhase::Register : I2cPhase::Data));
}

void I2c::check_stop_after_acked_byte(const char* request) {
  if (phase_ != Phase::Receive || !rx_last_acked_) return;
  board_.report(ReportKind::GuestError, std::string("I2C1 CR1 ") + request +
                                            " follows a received byte that was acknowledged (CR1 ACK still set): the "
                                            "interface acknowledges it and clocks in the next byte, so the device "
                                            "drives SDA; clear ACK before the last byte of a reception");
}

void I2c::receive_next() {
  if (rx_done_ || rx_held_ || !device_) return;
  // With POS set, ACK as it was when the previous byte (or the address
  // phase) ended decides for the byte now starting: ACK cleared while ADDR
  // is set acknowledges the first byte and refuses the second.
  rx_ack_ = pos_ack_;
  phase_ = Phase::Receive;
  schedule(Action::RxDone, 9);
  reset_in_byte(I2cPhase::Data);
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
      const I2cPhase part = after_repeated_start_ ? I2cPhase::RepeatedStart : I2cPhase::Address;
      if (lose_arbitration(part)) break;
      bus_error(part);
      I2cDevice* dev = find(addr7);
      bool ack = dev && !board_.faults().nack_address(transfer_, now);
      if (ack && reading_ && pointer_known_ && board_.faults().nack_register(pointer_, now)) ack = false;
      log(I2cEvent::Kind::Address, shift_, reading_, ack);
      if (!ack) {
        set_sr1(AF, true);
        if (!failed_this_) ++failed_, ++nacked_, failed_this_ = true;
        device_ = nullptr;
        phase_ = Phase::Stalled;
        after_stall();
        break;
      }
      device_ = dev;
      device_->start(reading_);
      pos_ack_ = reg(CR1) & ACK;
      if (!reading_) pointer_known_ = false;
      reg_byte_next_ = !reading_;
      set_sr1(ADDR, true);
      set_sr2(TRA, !reading_);
      sr1_read_ = false;
      phase_ = Phase::AddressAcked;
      // STOP set while the address byte was on the wire follows it (CR1
      // STOP: after the current byte or start condition).
      if (reg(CR1) & STOP) begin_stop();
      break;
    }
    case Action::TxDone: {
      bool ack;
      const uint64_t now = board_.now_ps();
      if (lose_arbitration(reg_byte_next_ ? I2cPhase::Register : I2cPhase::Data)) break;
      bus_error(reg_byte_next_ ? I2cPhase::Register : I2cPhase::Data);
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
        if (!failed_this_) ++failed_, ++nacked_, failed_this_ = true;
        phase_ = Phase::Stalled;
        dr_full_ = false;
        after_stall();
        break;
      }
      after_byte();
      break;
    }
    case Action::RxDone: {
      if (lose_arbitration(I2cPhase::Data)) break;
      bus_error(I2cPhase::Data);
      const uint8_t b = device_->read();
      const bool ack = (reg(CR1) & POS) ? rx_ack_ : (reg(CR1) & ACK) != 0;
      log(I2cEvent::Kind::Data, b, true, ack);
      if (!ack) rx_done_ = true;
      rx_last_acked_ = ack;
      pos_ack_ = reg(CR1) & ACK;
      if (reg(SR1) & RXNE) {
        rx_held_ = true;
        held_ = b;
        set_sr1(BTF, true);
      } else {
        rx_dr_ = b;
        set_sr1(RXNE, true);
        // Nothing stretches the clock: without a STOP or START requested by
        // now the interface goes on to a further byte.
        if (!ack && !(reg(CR1) & (START | STOP)))
          board_.report(ReportKind::GuestError,
                        "I2C1 CR1 STOP not requested before the last byte of a reception ended: with DR free the "
                        "interface clocks in a further byte; request STOP before the last byte ends (for one byte, "
                        "right after clearing ADDR)");
      }
      after_byte();
      break;
    }
    case Action::StopDone:
      log(I2cEvent::Kind::Stop);
      reg(CR1) &= ~STOP;
      set_sr2(MSL | TRA, false);
      set_sr1(TXE | BTF | ADDR, false);  // a STOP right after the address ends the transfer before ADDR is cleared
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

bool I2c::lose_arbitration(I2cPhase phase) {
  if (!board_.faults().arbitration_loss(transfer_, phase, board_.now_ps())) return false;
  // RM0368 I2C arbitration lost: the interface leaves master mode, releases
  // the lines and sets ARLO; the other master ends its transfer.
  log(I2cEvent::Kind::ArbitrationLost, shift_, reading_);
  set_sr1(ARLO, true);
  set_sr2(MSL | TRA, false);
  if (!failed_this_) ++failed_, ++lost_, failed_this_ = true;
  if (device_) device_->stop();
  master_ = false;
  device_ = nullptr;
  phase_ = Phase::Lost;
  busy_other_ = true;
  // A START request stays (only sending it clears the bit): it is made
  // once the other master frees the bus.
  reg(CR1) &= ~STOP;
  schedule(Action::BusFree, 20);
  return true;
}

void I2c::bus_error(I2cPhase phase) {
  if (!board_.faults().bus_error(transfer_, phase, board_.now_ps())) return;
  // RM0368 I2C bus error: a START or STOP in a non-valid position during a
  // byte sets BERR; in master mode the lines are not released and the
  // transfer goes on, the software decides whether to abort it.
  set_sr1(BERR, true);
  if (!failed_this_) ++failed_, ++bus_errors_, failed_this_ = true;
}

void I2c::after_stall() {
  // After a refused byte the master must end the transfer or start again;
  // a request made while the byte was on the wire is carried out now.
  if (reg(CR1) & START)
    begin_start();
  else if (reg(CR1) & STOP)
    begin_stop();
}

bool I2c::lines_held_low() const {
  for (const PeripheralPin& p : board_map::kI2c1Pins)
    if (!board_.gpio(p.port).level(p.pin)) return true;
  return false;
}

uint32_t I2c::read_sr1(uint32_t, uint32_t stored) {
  sr1_read_ = true;
  return stored;
}

uint32_t I2c::read_sr2(uint32_t, uint32_t stored) {
  uint32_t v = stored & ~BUSY;
  if (master_ || busy_other_ || board_.faults().i2c_busy(board_.now_ps()) || lines_held_low()) v |= BUSY;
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
      rx_done_ = rx_held_ = rx_last_acked_ = false;
      receive_next();
    }
  }
  return v;
}

void I2c::dr_written(const Write& w) {
  const auto byte = static_cast<uint8_t>(w.written & 0xFFu);
  if (phase_ == Phase::StartSent && (reg(SR1) & SB)) {
    if (!sr1_read_) board_.report(ReportKind::GuestError, "I2C1 DR written while SB is set without reading SR1 first");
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
    board_.report(ReportKind::GuestError, "I2C1 DR written while TXE is clear: a byte is lost");
  } else {
    board_.report(ReportKind::GuestError, "I2C1 DR written with no transmission in progress");
  }
}

uint32_t I2c::read_dr(uint32_t, uint32_t stored) {
  if (!(reg(SR1) & RXNE)) return stored & 0xFFu;
  const uint8_t b = rx_dr_;
  set_sr1(RXNE, false);
  if (rx_held_ && rx_done_ && phase_ == Phase::Receive && !(reg(CR1) & (START | STOP)))
    board_.report(ReportKind::GuestError,
                  "I2C1 DR read while the last byte of a reception waits in the shift register (BTF) and no STOP "
                  "is requested: the interface clocks in a further byte; request STOP before reading DR");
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
