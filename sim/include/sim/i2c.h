// I2C1 in master mode, the STM32F4 register interface: CR1
// PE/START/STOP/ACK/POS/SWRST, CR2 FREQ, OAR1, DR, SR1, SR2, CCR, TRISE.
// Start, address and data bytes take their time on the wire at the speed
// that CCR gives at the real PCLK1; devices are attached by 7-bit address
// and an absent address is not acknowledged. Every bus event goes to a
// transaction log.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/peripheral.h"
#include "sim/pin_routing.h"

namespace sim {

// A device on the bus (slave side).
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  virtual uint8_t address() const = 0;  // 7-bit
  // Addressed after a start or repeated start.
  virtual void start(bool read) = 0;
  // A byte from the master; returns whether the device acknowledges it.
  virtual bool write(uint8_t byte) = 0;
  // The next byte for the master.
  virtual uint8_t read() = 0;
  virtual void stop() = 0;
};

struct I2cEvent {
  enum class Kind { Start, RepeatedStart, Address, Data, Stop, ArbitrationLost };
  uint64_t time_ps;
  uint64_t transfer;  // 1-based number of the transfer (start to stop)
  Kind kind;
  uint8_t byte = 0;   // address byte (8-bit form) or data byte
  bool read = false;  // Address: read direction; Data: device to master
  bool ack = false;   // acknowledged (for Address and Data)
};

std::string describe(const I2cEvent& event);

class I2c : public TablePeripheral<I2c> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::I2c1).base;
  static constexpr uint32_t CR1 = 0x00, CR2 = 0x04, OAR1 = 0x08, OAR2 = 0x0C, DR = 0x10, SR1 = 0x14, SR2 = 0x18,
                            CCR = 0x1C, TRISE = 0x20, FLTR = 0x24;

  explicit I2c(Board& board);

  void attach(I2cDevice& device) { devices_.push_back(&device); }

  // The log keeps the latest `limit` events (a normal run makes many).
  void set_log_limit(std::size_t limit) { log_limit_ = limit; }
  const std::deque<I2cEvent>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  uint64_t transfers() const { return transfer_; }
  // Transfers that ended with a missing acknowledge or a lost arbitration.
  uint64_t failed_transfers() const { return failed_; }
  // Of those: refused by a missing acknowledge, and lost in arbitration.
  uint64_t nacked_transfers() const { return nacked_; }
  uint64_t lost_transfers() const { return lost_; }
  uint64_t bus_error_transfers() const { return bus_errors_; }
  // Duration of one SCL period at the current setting (0 if unusable).
  uint64_t bit_ps() const;
  // When the wire's current (or latest) condition or byte began.
  uint64_t wire_start_ps() const { return wire_start_; }

  uint64_t deadline_ps() const override { return deadline_; }
  void on_deadline() override;

  // A reset cuts the transfer on the wire now: the SCL pulses the device
  // goes on holding SDA low for (0: it does not hold it). See
  // i2c_reset_cut.cpp.
  unsigned device_holds_sda_after_reset();
  // ... and the byte on the wire never ends.
  void cut_by_reset() {
    action_ = Action::None;
    deadline_ = kNever;
  }

 public:
  // Register hooks, named in the model's register table.
  enum class Phase { Idle, Starting, StartSent, Address, AddressAcked, Transmit, Receive, Stalled, Stopping, Lost };
  enum class Action { None, StartDone, AddressDone, TxDone, RxDone, StopDone, BusFree };

  void cr1_written(const Write& w);
  void dr_written(const Write& w);
  void timing_written(const Write& w);
  uint32_t read_dr(uint32_t offset, uint32_t stored);
  uint32_t read_sr1(uint32_t offset, uint32_t stored);
  uint32_t read_sr2(uint32_t offset, uint32_t stored);

 private:
  void schedule(Action action, uint64_t bits_times_two);
  void begin_start();
  void begin_stop();
  void begin_byte(Action action, uint8_t byte);
  // An injected reset in `phase` of this transfer: it comes in the middle
  // of the byte now starting.
  void reset_in_byte(I2cPhase phase);
  void receive_next();
  void after_byte();
  void after_stall();
  void reset_state();
  void check_timing();
  void log(I2cEvent::Kind kind, uint8_t byte = 0, bool read = false, bool ack = false);
  void set_sr1(uint32_t bits, bool on);
  void set_sr2(uint32_t bits, bool on);
  I2cDevice* find(uint8_t address7) const;
  // SDA or SCL held low at the pins (a device stuck after a reset).
  bool lines_held_low() const;
  // The reception rules of the reference manual: the last byte not
  // acknowledged, STOP requested before it ends.
  void check_stop_after_acked_byte(const char* request);

  // SCL period for a CCR value at a PCLK1 (0 if unusable), and the latest
  // one worked out.
  static uint64_t period_ps(uint32_t ccr, uint64_t pclk1);
  mutable uint32_t bit_ccr_ = 0;
  mutable uint64_t bit_pclk1_ = 0;
  mutable uint64_t bit_ps_ = 0;

  std::vector<I2cDevice*> devices_;
  Phase phase_ = Phase::Idle;
  Action action_ = Action::None;
  uint64_t deadline_ = kNever;
  uint64_t wire_start_ = 0;
  bool sr1_read_ = false;    // SR1 read since the last flag-clearing step
  bool master_ = false;      // this interface holds the bus
  bool busy_other_ = false;  // another master holds the bus
  I2cDevice* device_ = nullptr;
  bool reading_ = false;        // direction of the addressed phase
  bool reg_byte_next_ = false;  // the next written byte is the register address
  uint8_t shift_ = 0;           // byte on the wire
  uint8_t tx_byte_ = 0;         // transmit: the byte waiting in DR
  uint8_t rx_dr_ = 0;           // receive: the byte in DR
  uint8_t held_ = 0;            // receive: the byte waiting in the shift register
  uint8_t pointer_ = 0;         // the device register this transfer addresses
  bool pointer_known_ = false;
  bool failed_this_ = false;
  bool after_repeated_start_ = false;  // the address byte on the wire follows a repeated START
  bool dr_full_ = false;               // transmit: DR holds a byte not yet on the wire
  bool rx_held_ = false;               // receive: a byte waits in the shift register
  bool rx_ack_ = false;                // receive: the byte on the wire will be acknowledged
  bool rx_done_ = false;               // receive: the master refused a byte, no more follow
  uint64_t transfer_ = 0;
  uint64_t failed_ = 0;
  uint64_t nacked_ = 0, lost_ = 0, bus_errors_ = 0;
  // Injected faults hitting `phase` of the transfer: lost arbitration (true:
  // the byte is not the interface's any more) and a bus error (BERR).
  bool lose_arbitration(I2cPhase phase);
  void bus_error(I2cPhase phase);
  std::size_t log_limit_ = 100000;
  std::deque<I2cEvent> log_;
  bool timing_checked_ = false;
  bool rx_last_acked_ = false;  // receive: the last byte in was acknowledged
  bool pos_ack_ = false;        // POS: ACK as it was when the previous byte (or the address) ended
  PinRoutingCheck pins_{"I2C1", board_map::kI2c1Pins};
};

}  // namespace sim
