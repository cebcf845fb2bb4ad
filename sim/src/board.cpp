#include "sim/board.h"

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <stdexcept>

#include "hex.h"
#include "sim/accelerometer.h"
#include "sim/bus_trace.h"
#include "sim/core.h"
#include "sim/exti.h"
#include "sim/gpio.h"
#include "sim/i2c.h"
#include "sim/i2c_sda_stuck.h"
#include "sim/pin_routing.h"
#include "sim/pin_observer.h"
#include "sim/power.h"
#include "sim/rcc.h"
#include "sim/reset_line.h"
#include "sim/stop_signal.h"
#include "sim/usart.h"

namespace sim {

namespace {
constexpr uint64_t kPsPerSecond = 1'000'000'000'000ull;
using u128 = unsigned __int128;

uint64_t seconds_to_ps(double s) {
  if (!(s >= 0.0) || s > 1.8e7) throw std::invalid_argument("board time out of range");
  return static_cast<uint64_t>(s * 1e12 + 0.5);
}
}  // namespace

Board::Board(BoardOptions options)
    : options_(std::move(options)), faults_(options_.faults, [this](const Fault& f) {
        report(ReportKind::FaultInjected, f.text + ": " + describe_effect(f));
      }) {
  if (options_.trace.bus) bus_trace_ = std::make_unique<BusTrace>(options_.trace_stream, options_.trace.bus_blocks);
  accel_ = std::make_unique<Accelerometer>(*this, options_.accel.who_am_i, make_sample_source(options_.accel),
                                           options_.accel.recording_hz);
  reset_line_ = std::make_unique<ResetLine>(*this);
  make_models();
  if (const Fault* f = faults_.sda_stuck()) sda_stuck_ = std::make_unique<SdaStuckDevice>(*this, f->pulses);

  const uint64_t hold = seconds_to_ps(options_.button_hold_s);
  for (double t : options_.button_presses) gpio(board_map::kButton.port).schedule_press(seconds_to_ps(t), hold);
  reschedule();
}

void Board::make_models() {
  last_hit_ = nullptr;
  gpios_.clear();
  rcc_ = std::make_unique<Rcc>(*this);
  pwr_ = std::make_unique<Pwr>(*this);
  flash_ = std::make_unique<Flash>(*this);
  for (const Block& b : board_map::kBlocks)
    if (const char port = gpio_port(b)) gpios_.push_back(std::make_unique<Gpio>(*this, port));
  syscfg_ = std::make_unique<Syscfg>(*this);
  exti_ = std::make_unique<Exti>(*this);
  i2c1_ = std::make_unique<I2c>(*this);
  usart2_ = std::make_unique<Usart>(*this);
  systick_ = std::make_unique<SysTickTimer>(*this);
  scb_ = std::make_unique<Scb>(*this);
  nvic_ = std::make_unique<Nvic>(*this);
  i2c1_->attach(*accel_);

  map_ = {rcc_.get(),  pwr_.get(),    flash_.get(),   syscfg_.get(), exti_.get(),
          i2c1_.get(), usart2_.get(), systick_.get(), scb_.get(),    nvic_.get()};
  for (const auto& g : gpios_) map_.push_back(g.get());
  std::sort(map_.begin(), map_.end(), [](const Peripheral* a, const Peripheral* b) { return a->base() < b->base(); });
  // The models with events of their own; the button's port has its presses.
  Gpio& button = gpio(board_map::kButton.port);
  timed_ = {rcc_.get(), i2c1_.get(), usart2_.get(), &button, reset_line_.get()};
}

Board::~Board() = default;

Gpio& Board::gpio(char port) {
  for (const auto& g : gpios_)
    if (g->port() == port) return *g;
  throw std::invalid_argument(std::string("no GPIO port ") + port);
}

Peripheral* Board::peripheral_at(uint32_t addr) {
  if (last_hit_ && last_hit_->contains(addr)) return last_hit_;
  for (Peripheral* p : map_) {
    if (p->contains(addr)) {
      last_hit_ = p;
      return p;
    }
  }
  return nullptr;
}

std::string Board::register_name(uint32_t addr) {
  Peripheral* p = peripheral_at(addr);
  if (!p) return "";
  const char* r = p->register_name(addr - p->base());
  return r ? p->name() + " " + r : p->name();
}

// An access that follows one to another register (or a write) ends a
// stretch of code; one that reads the register the previous access read
// continues a poll, whose time is waiting.
void Board::count_access(uint32_t addr, bool is_read) {
  ++accesses_.accesses;
  if (!(is_read && last_access_read_ && addr == last_access_addr_) && accesses_.accesses > 1) {
    ++accesses_.code_stretches;
    accesses_.code_cycles += cycles_ - last_access_cycle_;
  }
  last_access_addr_ = addr;
  last_access_read_ = is_read;
  last_access_cycle_ = cycles_;
}

uint32_t Board::read(uint32_t addr, uint32_t size) {
  count_access(addr, true);
  Peripheral* p = peripheral_at(addr);
  if (!p) {
    report(ReportKind::GuestError,
           "read of " + std::to_string(size) + " bytes at " + text::hex(addr) + ": no peripheral is modelled there");
    return 0;
  }
  return p->read(addr - p->base(), size);
}

void Board::write(uint32_t addr, uint32_t value, uint32_t size) {
  count_access(addr, false);
  Peripheral* p = peripheral_at(addr);
  if (!p) {
    report(ReportKind::GuestError, "write of " + text::hex(value) + " (" + std::to_string(size) + " bytes) at " +
                                       text::hex(addr) + ": no peripheral is modelled there");
    return;
  }
  p->write(addr - p->base(), value, size);
}

// --- time -------------------------------------------------------------

void Board::sync_time() const {
  // Time moves on by a few cycles between two looks: carrying the fraction
  // of a picosecond on from the last look gives the same floor as working
  // it out from the epoch, without a 128-bit division.
  if (cycles_ > synced_cycles_ && synced_cycles_ >= epoch_cycles_ && cycles_ - synced_cycles_ < 10'000'000) {
    const uint64_t total = (cycles_ - synced_cycles_) * kPsPerSecond + ps_remainder_;
    now_ps_ += total / hclk_hz_;
    ps_remainder_ = total % hclk_hz_;
    synced_cycles_ = cycles_;
    return;
  }
  const uint64_t d = cycles_ - epoch_cycles_;
  if (d < 10'000'000) {  // fits in 64 bits: d * 1e12 < 1e19
    const uint64_t total = d * kPsPerSecond;
    now_ps_ = epoch_ps_ + total / hclk_hz_;
    ps_remainder_ = total % hclk_hz_;
  } else {
    const u128 total = static_cast<u128>(d) * kPsPerSecond;
    now_ps_ = epoch_ps_ + static_cast<uint64_t>(total / hclk_hz_);
    ps_remainder_ = static_cast<uint64_t>(total % hclk_hz_);
  }
  synced_cycles_ = cycles_;
}

void Board::advance_through_events(uint64_t n) {
  while (n > 0) {
    if (n < deadline_cycle_ - cycles_ || deadline_cycle_ == kNever) {
      cycles_ += n;  // nothing happens on the way
      return;
    }
    // Up to the next event, run it, go on.
    const uint64_t step = deadline_cycle_ > cycles_ ? deadline_cycle_ - cycles_ : 0;
    cycles_ += step;
    n -= step;
    run_due_events();
    check_time_limit();
  }
}

void Board::advance_to_ps(uint64_t t) {
  if (t > now_ps()) advance_cycles(cycles_for_ps(t - now_ps()));
  if (deadline_cycle_ <= cycles_) {
    run_due_events();
    check_time_limit();
  }
}

uint64_t Board::cycles_for_ps(uint64_t ps) const {
  (void)now_ps();  // the remainder of the current time
  // Smallest k with floor((remainder + k * 1e12) / hclk) >= ps.
  if (ps < 100'000'000'000ull) {  // ps * hclk fits in 64 bits
    const uint64_t need = ps * hclk_hz_;
    if (need <= ps_remainder_) return 0;
    return (need - ps_remainder_ + kPsPerSecond - 1) / kPsPerSecond;
  }
  const u128 need = static_cast<u128>(ps) * hclk_hz_;
  if (need <= ps_remainder_) return 0;
  const u128 k = (need - ps_remainder_ + kPsPerSecond - 1) / kPsPerSecond;
  return k > UINT64_MAX / 2 ? UINT64_MAX / 2 : static_cast<uint64_t>(k);
}

uint64_t Board::next_event_ps() const {
  const uint64_t now = now_ps();
  uint64_t t = next_deadline_ps_;
  if (time_limit_ps_ > now) t = std::min(t, time_limit_ps_);
  const uint64_t wrap = systick_->next_wrap_cycle();
  if (wrap != kNever) {
    const uint64_t dc = wrap > cycles_ ? wrap - cycles_ : 0;
    const u128 total = static_cast<u128>(ps_remainder_) + static_cast<u128>(dc) * kPsPerSecond;
    t = std::min(t, now + static_cast<uint64_t>(total / hclk_hz_));
  }
  return t;
}

uint64_t Board::cycles_to_next_event() const {
  uint64_t c = deadline_cycle_ == kNever ? kNever : (deadline_cycle_ > cycles_ ? deadline_cycle_ - cycles_ : 0);
  const uint64_t wrap = systick_->next_wrap_cycle();
  if (wrap != kNever) c = std::min(c, wrap > cycles_ ? wrap - cycles_ : 0);
  if (!faults_.all().empty()) c = std::min(c, cycles_to_fault_change());
  return c;
}

uint64_t Board::cycles_to_fault_change() const {
  const uint64_t now = now_ps();
  uint64_t c = kNever;
  for (const Fault& f : faults_.all()) {
    if (f.from_ps > now) c = std::min(c, cycles_for_ps(f.from_ps - now));
    if (f.until_ps != UINT64_MAX && f.until_ps > now) c = std::min(c, cycles_for_ps(f.until_ps - now));
  }
  return c;
}

void Board::run_due_events() {
  // Events run in time order; one event may schedule another at once. The
  // models' calls of reschedule() meanwhile wait for the one at the end
  // (the loop looks at their deadlines itself).
  struct Running {
    bool& on;
    explicit Running(bool& flag) : on(flag) { on = true; }
    ~Running() { on = false; }
  };
  Running running(running_events_);
  for (int guard = 0; guard < 1000; ++guard) {
    Peripheral* due = nullptr;
    uint64_t best = kNever;
    const uint64_t now = now_ps();
    for (Peripheral* p : timed_) {
      const uint64_t d = p->deadline_ps();
      if (d <= now && d < best) {
        best = d;
        due = p;
      }
    }
    if (!due) break;
    due->on_deadline();
  }
  running_events_ = false;
  reschedule();
}

void Board::reschedule() {
  if (running_events_) return;
  uint64_t t = kNever;
  for (Peripheral* p : timed_) t = std::min(t, p->deadline_ps());
  next_deadline_ps_ = t;
  const uint64_t now = now_ps();
  uint64_t c = kNever;
  if (t != kNever) c = t <= now ? cycles_ : cycles_ + cycles_for_ps(t - now);
  if (time_limit_ps_ && !stop_requested())
    c = std::min(c, time_limit_ps_ <= now ? cycles_ : cycles_ + cycles_for_ps(time_limit_ps_ - now));
  deadline_cycle_ = c;
}

void Board::check_time_limit() {
  if (const int signal = stop_signal(); signal && !stop_requested())
    request_stop(StopKind::Limit, signal == SIGINT ? "interrupted (SIGINT)" : "terminated (SIGTERM)");
  if (time_limit_ps_ && now_ps() >= time_limit_ps_ && !stop_requested()) {
    char b[64];
    std::snprintf(b, sizeof b, "limit: %.6g s of board time", static_cast<double>(time_limit_ps_) * 1e-12);
    request_stop(StopKind::Limit, b);
  }
}

void Board::clock_changed() {
  const uint32_t hclk = rcc_->hclk_hz();
  if (hclk != hclk_hz_) {
    // A new epoch; the fraction of a picosecond carried so far is dropped
    // (< 1 ps).
    epoch_ps_ = now_ps();
    epoch_cycles_ = cycles_;
    ps_remainder_ = 0;
    hclk_hz_ = hclk ? hclk : 1;
    reschedule();
  }
  const uint32_t mhz = 1'000'000;
  if (hclk > pwr_->max_hclk_hz())
    report(ReportKind::ChipRule, "HCLK " + std::to_string(hclk / mhz) + " MHz exceeds the " +
                                     std::to_string(pwr_->max_hclk_hz() / mhz) + " MHz of regulator scale " +
                                     std::to_string(pwr_->scale()) + " (PWR CR VOS)");
  if (hclk > flash_->max_hclk_hz())
    report(ReportKind::ChipRule, "HCLK " + std::to_string(hclk / mhz) +
                                     " MHz needs more flash wait states than FLASH ACR LATENCY " +
                                     std::to_string(flash_->latency()) + " gives");
  if (rcc_->pclk1_hz() > 42'000'000u)
    report(ReportKind::ChipRule,
           "PCLK1 " + std::to_string(rcc_->pclk1_hz() / mhz) + " MHz exceeds 42 MHz (RCC CFGR PPRE1)");
  if (rcc_->pclk2_hz() > 84'000'000u)
    report(ReportKind::ChipRule,
           "PCLK2 " + std::to_string(rcc_->pclk2_hz() / mhz) + " MHz exceeds 84 MHz (RCC CFGR PPRE2)");
}

// --- exceptions ---------------------------------------------------------

std::optional<PendingException> Board::pending_exception() const {
  std::optional<PendingException> best;
  auto consider = [&](int number, uint8_t prio) {
    if (!best || prio < best->priority || (prio == best->priority && number < best->number))
      best = PendingException{number, prio};
  };
  if (systick_->pending()) consider(15, scb_->priority(15));
  if (scb_->pendsv_pending()) consider(14, scb_->priority(14));
  if (nvic_->any_enabled_pending())
    for (int irq = 0; irq < Nvic::kIrqs; ++irq)
      if (nvic_->enabled(irq) && nvic_->pending(irq)) consider(16 + irq, nvic_->priority(irq));
  return best;
}

bool Board::any_exception_pending() const {
  return systick_->pending() || scb_->pendsv_pending() || nvic_->any_enabled_pending();
}

void Board::acknowledge_exception(int number) {
  if (number == 15)
    systick_->set_pending(false);
  else if (number == 14)
    scb_->set_pendsv(false);
  else if (number >= 16 && number < 16 + Nvic::kIrqs)
    nvic_->set_pending(number - 16, false);
}

void Board::set_active_exception(int number) { active_exception_ = number; }

// --- reports, stop, console ---------------------------------------------

std::string Board::time_text() const {
  char b[48];
  const uint64_t now = now_ps();
  std::snprintf(b, sizeof b, "t=%" PRIu64 ".%09" PRIu64 " s", now / kPsPerSecond, (now % kPsPerSecond) / 1000);
  return b;
}

void Board::report(ReportKind kind, std::string text) {
  Report r{now_ps(), kind, options_.report_policy.severity(kind, options_.strict), std::move(text)};
  std::fprintf(stderr, "%s\n", format_report(options_.tool, time_text(), r).c_str());
  if (r.severity != Severity::Note) ++error_count_;
  if (r.severity == Severity::Fatal) request_stop(StopKind::ModelError, "model error: " + r.text);
  reports_.push_back(std::move(r));
}

void Board::request_stop(StopKind kind, std::string text) {
  if (stop_requested()) return;
  stop_.kind = kind;
  stop_.text = std::move(text);
}

void Board::console_byte(uint8_t byte) {
  if (options_.console_sink)
    options_.console_sink(byte);
  else
    console_.push_back(static_cast<char>(byte));
  if (byte == '\n') {
    ++console_lines_;
    if (line_limit_ && console_lines_ >= line_limit_)
      request_stop(StopKind::Limit, "limit: " + std::to_string(line_limit_) + " lines");
  }
}

void Board::pin_changed(char port, unsigned pin, bool level) {
  if (FILE* f = trace(&Trace::led); f && port == board_map::kLed.port && pin == board_map::kLed.pin)
    std::fprintf(f, "led %s: %s %s\n", time_text().c_str(), board_map::kLed.name, level ? "on" : "off");
  exti_->pin_changed(port, pin, level);
  if (const PeripheralPin& scl = board_map::kI2c1Pins[0]; sda_stuck_ && port == scl.port && pin == scl.pin)
    sda_stuck_->scl_changed(level);
  if (pin_observer_) pin_observer_->pin_level(port, pin, level);
}

}  // namespace sim
