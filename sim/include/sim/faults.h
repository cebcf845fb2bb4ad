// Injected faults, one small syntax for all: NAME[@KEY=VALUE[,KEY=VALUE]]
//
//   i2c-nack                      every I2C transfer: address not acknowledged
//   i2c-nack@transfer=5           the 5th transfer (counted from 1)
//   i2c-nack@reg=0x2A             every transfer to device register 0x2A:
//                                 the register byte is not acknowledged
//   i2c-arbitration-loss@transfer=N   arbitration lost on the address byte
//   i2c-bus-error@transfer=N      a misplaced START or STOP on the wire (SR1 BERR)
//
// Arbitration loss and bus error also take `phase=`, the part of a
// register read (or write) they hit: `address` (the address byte after
// START), `register` (the register address byte), `restart` (the address
// byte after the repeated START) or `data` (a data byte). Without it an
// arbitration loss hits any address byte, a bus error the address byte
// after START.
//   i2c-busy                      the bus is stuck busy (SR2 BUSY stays set)
//   pll-no-lock                   the PLL never reports ready
//   uart-busy                     USART2's transmitter never empties
//   i2c-sda-stuck                 after a warm reset in the middle of a read,
//                                 the device holds SDA low until it has seen
//                                 9 SCL pulses
//   i2c-sda-stuck@pulses=N        ... until it has seen N (1 to 16)
//   reset@time=T                  a warm reset (NRST) at board time T: the core
//                                 and every peripheral restart from their reset
//                                 state, RAM and the accelerometer keep theirs
//   reset@transfer=N[,phase=P]    ... in the middle of that byte of I2C
//                                 transfer N (the address byte unless given)
//   reset@byte=N                  ... in the middle of the frame of the Nth
//                                 console byte (counted from 1 over the run)
//
// I2C transfers are counted by the interface, from its latest reset: after
// a warm reset, `transfer=N` of any fault is the Nth transfer since then.
//
// Any fault but i2c-sda-stuck (which acts from reset) and reset also takes `time=T`:
// it applies from board time T (seconds), and `until=T`: it stops applying
// at board time T (a USART2 frame held by uart-busy then finishes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultKind { I2cNack, I2cArbitrationLoss, I2cBusy, PllNoLock, UartBusy, I2cBusError, I2cSdaStuck, Reset };

// The parts of an I2C transfer a fault can hit.
enum class I2cPhase { Address, Register, RepeatedStart, Data };

struct Fault {
  FaultKind kind;
  std::optional<uint64_t> transfer;
  std::optional<uint8_t> reg;
  uint64_t from_ps = 0;
  unsigned pulses = 9;  // i2c-sda-stuck: SCL pulses until SDA is released
  std::string text;     // as written
  std::optional<I2cPhase> phase;
  uint64_t until_ps = UINT64_MAX;
  std::optional<uint64_t> byte = std::nullopt;  // reset: the console byte (from 1) whose frame it cuts  // the fault
                                                // applies while from_ps <= t < until_ps
};

// Throws std::invalid_argument with a message naming the bad fault.
Fault parse_fault(std::string_view text);

// What a fault does once it acts: "the PLL does not lock".
std::string describe_effect(const Fault& fault);

// The faults of a board, queried by the models. A query that finds a fault
// acting tells `on_first_effect` the first time that fault acts.
class Faults {
 public:
  using FirstEffect = std::function<void(const Fault&)>;

  Faults() = default;
  explicit Faults(std::vector<Fault> faults, FirstEffect on_first_effect = {});

  bool pll_no_lock(uint64_t now_ps);
  bool i2c_busy(uint64_t now_ps);
  bool uart_busy(uint64_t now_ps);
  // While uart-busy acts: the board time it ends (UINT64_MAX: never).
  std::optional<uint64_t> uart_busy_until(uint64_t now_ps);
  // Transfer `n` (1-based) starting now: is its address refused, or lost?
  bool nack_address(uint64_t transfer, uint64_t now_ps);
  // In `phase` of transfer `n`: is arbitration lost, or the bus in error?
  bool arbitration_loss(uint64_t transfer, I2cPhase phase, uint64_t now_ps);
  bool bus_error(uint64_t transfer, I2cPhase phase, uint64_t now_ps);
  bool nack_register(uint8_t reg, uint64_t now_ps);
  // Warm resets, each once: the time of the next timed one (UINT64_MAX:
  // none), whether one is due by now, whether one comes in `phase` of
  // transfer `n`, and in the console byte starting now (counted here).
  uint64_t next_timed_reset() const;
  bool reset_at(uint64_t now_ps);
  bool reset_in_transfer(uint64_t transfer, I2cPhase phase);
  bool reset_in_console_byte();
  // The i2c-sda-stuck fault, if given (the first); tells its first effect.
  const Fault* sda_stuck();
  const std::vector<Fault>& all() const { return faults_; }

 private:
  // Whether any fault of the kind is active now and `applies` to it.
  template <class Pred>
  bool acting(FaultKind kind, uint64_t now_ps, Pred applies);
  template <class Pred>
  bool reset_fires(Pred applies);

  std::vector<Fault> faults_;
  std::vector<bool> acted_;
  FirstEffect on_first_effect_;
  uint64_t console_frames_ = 0;  // USART2 frames started since power-up
};

}  // namespace sim
