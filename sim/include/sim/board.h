// The simulated STM32F401RE board: the peripheral models on one bus, the
// board's time, the reports of the models and the stop of a run.
//
// The board is passive: whoever runs the firmware (the host-native bus
// layer of vibrane-sim, or an instruction-set emulator) routes accesses to
// it, advances its time and takes the exceptions it reports as pending.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board_calibration.h"
#include "sim/board_map.h"
#include "sim/faults.h"
#include "sim/peripheral.h"
#include "sim/report.h"
#include "sim/signal.h"

namespace sim {

class Rcc;
class Pwr;
class Flash;
class Gpio;
class Syscfg;
class Exti;
class I2c;
class Usart;
class SysTickTimer;
class Scb;
class Nvic;
class Accelerometer;
class SdaStuckDevice;
class ResetLine;
class BusTrace;
class PinObserver;

// What --trace selects (to the trace stream, standard error by default).
struct Trace {
  bool bus = false;
  bool i2c = false;
  bool uart = false;
  bool led = false;
  // The peripherals the bus trace shows ("I2C1", ...; empty: all).
  std::vector<std::string> bus_blocks;
};

struct BoardOptions {
  // The tool that runs the board, naming it in reports ("vibrane-sim: ...").
  std::string tool = "vibrane-sim";
  // How each kind of report is taken: by default an unmodelled register or
  // bit, a guest error (an access to an unclocked peripheral, ...) and a
  // configuration the chip does not allow fail the run; an injected fault
  // acting is a note.
  ReportPolicy report_policy;
  // Not strict (--lenient): the reports that would fail the run are
  // printed as warnings and the run goes on (they still count as errors).
  bool strict = true;
  // Core cycles the host-native bus layer charges for one register access
  // (the load or store and the code around it), per iteration of a
  // busy-wait loop that reads no register, and per SysTick interrupt: the
  // emulator's figures for the firmware image (sim/board_calibration.h).
  uint32_t cycles_per_access = calibration::kCyclesPerAccess;
  uint32_t cycles_per_spin = calibration::kCyclesPerWaitIteration;
  uint32_t cycles_per_tick = calibration::kCyclesPerTick;
  // A status register read again with the same result lets the host-native
  // layer skip ahead to the next event instead of spinning (same outcome).
  bool fast_forward = true;
  AccelerometerOptions accel;
  std::vector<Fault> faults;
  // Board times (seconds) of presses of the user button B1 (PC13 low).
  std::vector<double> button_presses;
  double button_hold_s = 0.05;
  Trace trace;
  FILE* trace_stream = stderr;
  // Receives every byte USART2 puts on the wire. Unset: the board keeps
  // them (console()).
  std::function<void(uint8_t)> console_sink;
};

// Why a run stopped.
enum class StopKind { None, Limit, Park, ModelError, WarmReset };

struct StopState {
  StopKind kind = StopKind::None;
  std::string text;  // "limit: 20 lines", "stopped in Error_Handler", ...
};

// Thrown by the host-native bus layer to leave the firmware, which never
// returns by itself. Caught by whoever started the firmware.
struct Stop {
  StopKind kind;
};

// An exception the core should take: 15 SysTick, 16 + n device IRQ n.
struct PendingException {
  int number;
  uint8_t priority;  // from SHPR3 or NVIC IPR (upper 4 bits implemented)
};

class Board {
 public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardOptions& options() const { return options_; }

  // --- Bus: one access at the current board time. No time is charged
  // here; the caller advances time for the access itself. Unmapped
  // addresses are reported (strict: the run fails) and read as 0.
  uint32_t read(uint32_t addr, uint32_t size);
  void write(uint32_t addr, uint32_t value, uint32_t size);
  Peripheral* peripheral_at(uint32_t addr);
  // A read at the address, made again with no event and no other access
  // in between, returns the same value and changes nothing more
  // (Peripheral::read_repeats); false where nothing is mapped.
  bool read_repeats(uint32_t addr) {
    const Peripheral* p = peripheral_at(addr);
    return p && p->read_repeats(addr - p->base());
  }
  // The same for a read made right after a read of the same address
  // (Peripheral::reread_repeats).
  bool reread_repeats(uint32_t addr) {
    const Peripheral* p = peripheral_at(addr);
    return p && p->reread_repeats(addr - p->base());
  }
  // "RCC CR" style name of the register at an address, or "" if unmapped.
  std::string register_name(uint32_t addr);

  // --- Time. Cycles are core (HCLK) cycles; the picosecond time follows
  // from them at the HCLK of the moment.
  uint64_t cycles() const { return cycles_; }
  // The counter itself, for a model that looks at it on every access.
  const uint64_t& cycle_count() const { return cycles_; }
  uint64_t now_ps() const {
    if (cycles_ != synced_cycles_) sync_time();
    return now_ps_;
  }
  double seconds() const { return static_cast<double>(now_ps()) * 1e-12; }
  uint32_t hclk_hz() const { return hclk_hz_; }
  // Advances by n core cycles, running every model event on the way.
  // Inline for the common case of no event on the way (every access).
  void advance_cycles(uint64_t n) {
    if (deadline_cycle_ == kNever || n < deadline_cycle_ - cycles_)
      cycles_ += n;
    else
      advance_through_events(n);
  }
  // Advances in whole cycles until the board time is at least t.
  void advance_to_ps(uint64_t t);
  // Board time of the next event of any model, SysTick included
  // (kNever when nothing is scheduled).
  uint64_t next_event_ps() const;
  // Core cycles from now to the next event (kNever when none), counting an
  // injected fault's start or end as one: what the models answer changes
  // there too, so nothing that skips ahead to the next event may pass it.
  uint64_t cycles_to_next_event() const;
  // A model has an event scheduled (the time limit and SysTick aside).
  bool model_event_scheduled() const { return next_deadline_ps_ != kNever; }
  // Cycles until an injected fault starts or stops applying: a change of
  // what the models answer that no event announces (kNever: none ahead).
  uint64_t cycles_to_fault_change() const;
  // Converts a duration at the current HCLK.
  uint64_t cycles_for_ps(uint64_t ps) const;

  // --- Exceptions. The core's own state (PRIMASK, active exceptions,
  // preemption) is the caller's; the board only says what is pending.
  std::optional<PendingException> pending_exception() const;
  // Cheap test whether pending_exception() would find anything.
  bool any_exception_pending() const;
  void acknowledge_exception(int number);
  // The exception the core is running (0 in thread mode), for ICSR.
  void set_active_exception(int number);
  int active_exception() const { return active_exception_; }

  // --- Reports and stop. A fatal report stops the run as a model error;
  // error_count() counts the fatal ones and the warnings, not the notes.
  void report(ReportKind kind, std::string text);
  const std::vector<Report>& reports() const { return reports_; }
  unsigned error_count() const { return error_count_; }
  void request_stop(StopKind kind, std::string text);
  const StopState& stop_state() const { return stop_; }
  bool stop_requested() const { return stop_.kind != StopKind::None; }
  // Stops the run once the console has carried n lines or board time has
  // reached t (both 0: no limit).
  void set_line_limit(uint64_t lines) { line_limit_ = lines; }
  void set_time_limit_ps(uint64_t t) {
    time_limit_ps_ = t;
    reschedule();
  }

  // --- Warm reset (NRST or SYSRESETREQ). A model asks for one at a board
  // time; once it is due, reset_requested() holds until the core, at a
  // point where no model is in the middle of a call, has reset itself and
  // called warm_reset(): every peripheral back to its reset state (RCC
  // too, so the clock is HSI 16 MHz again), the accelerometer (a chip of
  // its own) as it was, board time, the console and the reports kept.
  void schedule_warm_reset(uint64_t at_ps);
  // The core that runs the board says it can restart the firmware from
  // reset; without it an injected reset is reported as not modelled. A
  // core that leaves the firmware through a stop (the host-native layer)
  // sees a due reset as a stop of kind WarmReset, which warm_reset() ends.
  void set_core_resets(bool can, bool through_stop = false) {
    core_resets_ = can;
    reset_through_stop_ = through_stop;
  }
  bool reset_requested() const { return reset_requested_; }
  void warm_reset();
  uint64_t warm_resets() const { return warm_resets_; }
  // The reset line reached its time (ResetLine).
  void request_warm_reset();

  // --- Console (USART2's wire).
  const std::string& console() const { return console_; }
  uint64_t console_lines() const { return console_lines_; }
  // Register reads and writes the core has made, and the stretches of
  // code between two of them that are not a poll (a read of the register
  // the access before read), with their cycles: what the emulator's
  // calibration derives the host-native layer's cost per access from.
  struct AccessCount {
    uint64_t accesses = 0;
    uint64_t code_stretches = 0;
    uint64_t code_cycles = 0;
  };
  const AccessCount& accesses() const { return accesses_; }

  // --- Models.
  Rcc& rcc() { return *rcc_; }
  Pwr& pwr() { return *pwr_; }
  Flash& flash() { return *flash_; }
  Gpio& gpio(char port);
  Syscfg& syscfg() { return *syscfg_; }
  Exti& exti() { return *exti_; }
  I2c& i2c1() { return *i2c1_; }
  Usart& usart2() { return *usart2_; }
  SysTickTimer& systick() { return *systick_; }
  Scb& scb() { return *scb_; }
  Nvic& nvic() { return *nvic_; }
  Accelerometer& accelerometer() { return *accel_; }
  // The device holding SDA (the i2c-sda-stuck fault), or nullptr.
  const SdaStuckDevice* sda_stuck() const { return sda_stuck_.get(); }
  // The bus trace (Trace::bus), or nullptr.
  BusTrace* bus_trace() { return bus_trace_.get(); }
  Faults& faults() { return faults_; }

  // --- Called by the models.
  void clock_changed();  // RCC: the clock tree may have changed
  void reschedule();     // a model's deadline may have changed
  void console_byte(uint8_t byte);
  void pin_changed(char port, unsigned pin, bool level);
  // Who hears of the pins' level changes (a waveform), or nullptr.
  void set_pin_observer(PinObserver* observer) { pin_observer_ = observer; }
  PinObserver* pin_observer() const { return pin_observer_; }
  FILE* trace(bool Trace::*what) const { return (options_.trace.*what) ? options_.trace_stream : nullptr; }
  // "t=1.234567890 s" for trace lines and reports.
  std::string time_text() const;

 private:
  void run_due_events();
  void check_time_limit();
  // The peripheral models, from their reset state (constructor and reset).
  void make_models();
  void advance_through_events(uint64_t n);

  BoardOptions options_;
  Faults faults_;
  uint64_t cycles_ = 0;
  // The picosecond time follows from the cycles since the last clock
  // change (the epoch), worked out when asked for.
  void sync_time() const;
  uint64_t epoch_cycles_ = 0;
  uint64_t epoch_ps_ = 0;
  mutable uint64_t synced_cycles_ = 0;
  mutable uint64_t now_ps_ = 0;
  mutable uint64_t ps_remainder_ = 0;  // fraction of a picosecond, in 1/hclk units
  uint32_t hclk_hz_ = 16000000;
  uint64_t next_deadline_ps_ = kNever;  // earliest deadline of the models
  uint64_t deadline_cycle_ = kNever;    // first cycle at which it (or the time limit) is reached
  bool running_events_ = false;         // run_due_events() is running the models' events
  int active_exception_ = 0;

  std::vector<Report> reports_;
  unsigned error_count_ = 0;
  StopState stop_;
  uint64_t line_limit_ = 0;
  uint64_t time_limit_ps_ = 0;
  std::string console_;
  uint64_t console_lines_ = 0;
  void count_access(uint32_t addr, bool is_read);
  AccessCount accesses_;
  uint32_t last_access_addr_ = 0;
  bool last_access_read_ = false;
  uint64_t last_access_cycle_ = 0;

  std::unique_ptr<Rcc> rcc_;
  std::unique_ptr<Pwr> pwr_;
  std::unique_ptr<Flash> flash_;
  std::vector<std::unique_ptr<Gpio>> gpios_;  // the board map's ports
  std::unique_ptr<Syscfg> syscfg_;
  std::unique_ptr<Exti> exti_;
  std::unique_ptr<I2c> i2c1_;
  std::unique_ptr<Usart> usart2_;
  std::unique_ptr<SysTickTimer> systick_;
  std::unique_ptr<Scb> scb_;
  std::unique_ptr<Nvic> nvic_;
  std::unique_ptr<Accelerometer> accel_;
  std::unique_ptr<SdaStuckDevice> sda_stuck_;  // the i2c-sda-stuck fault, or a read cut by a reset
  std::unique_ptr<ResetLine> reset_line_;
  bool reset_requested_ = false;
  bool core_resets_ = false;
  bool reset_through_stop_ = false;
  unsigned reset_sda_pulses_ = 0;  // the device holds SDA for so many SCL pulses after the reset
  uint64_t warm_resets_ = 0;
  std::unique_ptr<BusTrace> bus_trace_;
  std::vector<Peripheral*> map_;  // sorted by base address
  std::vector<Peripheral*> timed_;
  Peripheral* last_hit_ = nullptr;
  PinObserver* pin_observer_ = nullptr;
};

}  // namespace sim
