/*
 * Turns fault descriptions such as i2c-nack@transfer=3 into Fault records, puts them into words,
 * and tells the simulated hardware when one applies. parse_fault() checks each key against the
 * kind's row in kKinds and throws std::invalid_argument on bad input. A Faults object then holds
 * the parsed list, with a flag in acted_ for each fault that has taken effect. Faults that last go
 * through acting(), resets, which happen once, through reset_fires(); both call on_first_effect_
 * the first time a fault acts.
 */
#include "sim/faults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "escape.h"
#include "hex.h"

namespace sim {

namespace {

// One row per fault name: the flags decide which keys parse_fault() accepts, and a key whose flag
// is false is refused as not a setting of that kind.
struct KindName {
  const char* name;
  FaultKind kind;
  bool transfer, reg;  // keys it takes besides time
  bool phase = false;
  bool timed = true;  // takes time and until
  bool pulses = false;
  bool byte = false;  // takes byte (the console byte a reset cuts)
};
constexpr KindName kKinds[] = {
    {"i2c-nack", FaultKind::I2cNack, true, true},
    {"i2c-arbitration-loss", FaultKind::I2cArbitrationLoss, true, false, true},
    {"i2c-bus-error", FaultKind::I2cBusError, true, false, true},
    {"i2c-busy", FaultKind::I2cBusy, false, false},
    {"pll-no-lock", FaultKind::PllNoLock, false, false},
    {"uart-busy", FaultKind::UartBusy, false, false},
    // The line is held from reset on: a time would mean a reset then.
    {"i2c-sda-stuck", FaultKind::I2cSdaStuck, false, false, false, false, true},
    // A reset comes once: at a time, in a part of a transfer or in a
    // console byte's frame.
    {"reset", FaultKind::Reset, true, false, true, true, false, true},
};

[[noreturn]] void bad(std::string_view text, const std::string& why) {
  throw std::invalid_argument("bad fault '" + text::escaped(text) + "': " + text::escaped(why));
}

// Reads decimal, or hex after 0x: "0x1F" gives 31. A bare "0x" is too short to count as a prefix
// and fails as decimal, since parsing stops at the x. Signs, trailing characters and values beyond
// 64 bits are refused too.
uint64_t parse_unsigned(std::string_view text, std::string_view v, const char* key) {
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    base = 16;
  }
  uint64_t out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size())
    bad(text, std::string(key) + " needs a whole number, not '" + std::string(v) + "'");
  return out;
}

struct PhaseName {
  const char* name;
  I2cPhase phase;
};
constexpr PhaseName kPhases[] = {{"address", I2cPhase::Address},
                                 {"register", I2cPhase::Register},
                                 {"restart", I2cPhase::RepeatedStart},
                                 {"data", I2cPhase::Data}};

const char* phase_name(I2cPhase p) {
  for (const auto& n : kPhases)
    if (n.phase == p) return n.name;
  return "?";
}

// The leading " on " is part of each text: describe_effect() appends it as it stands for a lost
// arbitration and cuts those four characters off for a reset.
std::string in_phase(const Fault& f) {
  if (!f.phase) return "";
  switch (*f.phase) {
    case I2cPhase::Address: return " on the address byte";
    case I2cPhase::Register: return " on the register address byte";
    case I2cPhase::RepeatedStart: return " on the address byte after the repeated START";
    case I2cPhase::Data: return " on a data byte";
  }
  return "";
}

// A reset needs exactly one moment: a time, a transfer (with its phase) or
// a console byte.
void check_reset(std::string_view text, const Fault& f, const std::vector<std::string_view>& seen) {
  // Looks for the key instead of testing from_ps, because time=0 is a valid moment for a reset.
  const bool timed = std::find(seen.begin(), seen.end(), "time") != seen.end();
  const int moments = int(timed) + int(f.transfer.has_value()) + int(f.byte.has_value());
  if (moments != 1) bad(text, "a reset needs one of time=T, transfer=N[,phase=P] or byte=N");
  if (f.phase && !f.transfer) bad(text, "phase needs transfer=N");
}

}  // namespace

Fault parse_fault(std::string_view text) {
  const std::size_t at = text.find('@');
  const std::string_view name = text.substr(0, at);
  const KindName* kind = nullptr;
  for (const auto& k : kKinds)
    if (name == k.name) kind = &k;
  if (!kind) {
    std::string known;
    for (const auto& k : kKinds) known += std::string(known.empty() ? "" : ", ") + k.name;
    bad(text, "unknown fault '" + std::string(name) + "' (known: " + known + ")");
  }
  Fault f{kind->kind, {}, {}, 0, 9, std::string(text), {}};
  if (at == std::string_view::npos) {
    if (f.kind == FaultKind::Reset) check_reset(text, f, {});
    return f;
  }
  std::string_view rest = text.substr(at + 1);
  if (rest.empty()) bad(text, "nothing after '@'");
  std::vector<std::string_view> seen;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) bad(text, "'" + std::string(item) + "' is not KEY=VALUE");
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    // A key given twice would silently lose its first value.
    for (std::string_view k : seen)
      if (k == key) bad(text, "'" + std::string(key) + "' is given more than once");
    seen.push_back(key);
    if (key == "transfer" && kind->transfer) {
      const uint64_t n = parse_unsigned(text, value, "transfer");
      if (n == 0) bad(text, "transfers are counted from 1");
      f.transfer = n;
    } else if (key == "reg" && kind->reg) {
      const uint64_t r = parse_unsigned(text, value, "reg");
      if (r > 0xFF) bad(text, "reg is a one-byte register address");
      f.reg = static_cast<uint8_t>(r);
    } else if (key == "phase" && kind->phase) {
      for (const auto& n : kPhases)
        if (value == n.name) f.phase = n.phase;
      if (!f.phase) bad(text, "phase is address, register, restart or data, not '" + std::string(value) + "'");
    } else if (key == "pulses" && kind->pulses) {
      const uint64_t n = parse_unsigned(text, value, "pulses");
      if (n < 1 || n > 16) bad(text, "pulses needs 1 to 16 SCL pulses");
      f.pulses = static_cast<unsigned>(n);
    } else if (key == "byte" && kind->byte) {
      const uint64_t n = parse_unsigned(text, value, "byte");
      if (n == 0) bad(text, "console bytes are counted from 1");
      f.byte = n;
    } else if ((key == "time" || (key == "until" && kind->kind != FaultKind::Reset)) && kind->timed) {
      // Seconds become picoseconds, rounded to the nearest: 0.0025 gives 2,500,000,000. The limit
      // of 1e6 seconds is 1e18 ps, which fits in 64 bits.
      double s = 0;
      // from_chars() also accepts "inf" and "nan". NaN passes both range comparisons, so
      // isfinite() is needed to refuse it.
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
      if (value.empty() || ec != std::errc() || p != value.data() + value.size() || !std::isfinite(s) || s < 0 ||
          s > 1e6)
        bad(text, std::string(key) + " needs board seconds (0 to 1e6), not '" + std::string(value) + "'");
      (key == "time" ? f.from_ps : f.until_ps) = static_cast<uint64_t>(s * 1e12 + 0.5);
    } else {
      std::string why = "'";
      why += key;
      bad(text, why + "' is not a setting of " + kind->name);
    }
    if (comma != std::string_view::npos && rest.empty()) bad(text, "trailing ','");
  }
  // Neither query would honour both: nack_address() skips faults with a reg, and nack_register()
  // does not look at transfer.
  if (f.transfer && f.reg) bad(text, "give transfer or reg, not both");
  if (f.kind == FaultKind::Reset) check_reset(text, f, seen);
  // acting() treats until as the first moment outside the window, so equal times would leave a
  // fault that never acts.
  if (f.until_ps <= f.from_ps) bad(text, "until must come after time");
  return f;
}

std::string describe_effect(const Fault& f) {
  switch (f.kind) {
    case FaultKind::I2cNack:
      if (f.reg) return "the device refuses register " + text::hex(*f.reg, 2);
      if (f.transfer) return "the address of I2C transfer " + std::to_string(*f.transfer) + " is not acknowledged";
      return "I2C addresses are not acknowledged";
    case FaultKind::I2cArbitrationLoss:
      if (f.phase)
        return "arbitration is lost" + in_phase(f) +
               (f.transfer ? " of I2C transfer " + std::to_string(*f.transfer) : " of I2C transfers");
      return f.transfer ? "arbitration is lost in I2C transfer " + std::to_string(*f.transfer)
                        : "arbitration is lost on the I2C address byte";
    case FaultKind::I2cBusError:
      return std::string("a misplaced START or STOP (bus error) hits ") +
             (f.phase ? std::string("the ") + phase_name(*f.phase) + " phase" : std::string("the address byte")) +
             (f.transfer ? " of I2C transfer " + std::to_string(*f.transfer) : " of I2C transfers");
    case FaultKind::I2cBusy: return "the I2C bus is held busy";
    case FaultKind::PllNoLock: return "the PLL does not lock";
    case FaultKind::UartBusy: return "USART2's transmitter does not empty";
    case FaultKind::Reset: {
      // With transfer=3,phase=data this becomes " in the middle of a data byte of I2C transfer 3".
      // It stays empty for a reset at a time.
      std::string when;
      if (f.transfer)
        when = " in the middle of " + (f.phase ? in_phase(f).substr(4) : std::string("the address byte")) +
               " of I2C transfer " + std::to_string(*f.transfer);
      else if (f.byte)
        when = " in the middle of console byte " + std::to_string(*f.byte);
      return "a warm reset (NRST)" + when + ": the core and the peripherals restart from reset, RAM is kept";
    }
    case FaultKind::I2cSdaStuck:
      return "the device holds SDA low until it has seen " + std::to_string(f.pulses) + " SCL pulses";
  }
  return "?";
}

// acted_ takes its size from the member faults_, not from the moved parameter, so faults_ has to
// be declared before acted_ in the class.
Faults::Faults(std::vector<Fault> faults, FirstEffect on_first_effect)
    : faults_(std::move(faults)), acted_(faults_.size(), false), on_first_effect_(std::move(on_first_effect)) {}

// The loop does not stop at the first match: each matching fault has its own first effect to
// report, and uart_busy_until() and sda_stuck() gather their results inside applies, which runs
// only for faults in their window.
template <class Pred>
bool Faults::acting(FaultKind kind, uint64_t now, Pred applies) {
  bool found = false;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& f = faults_[i];
    if (f.kind != kind || now < f.from_ps || now >= f.until_ps || !applies(f)) continue;
    found = true;
    // The flag limits the callback to one call per fault; the fault itself goes on acting. It is
    // set before the callback so that a nested query does not report it again.
    if (!acted_[i]) {
      acted_[i] = true;
      if (on_first_effect_) on_first_effect_(f);
    }
  }
  return found;
}

bool Faults::pll_no_lock(uint64_t now) {
  return acting(FaultKind::PllNoLock, now, [](const Fault&) { return true; });
}

bool Faults::i2c_busy(uint64_t now) {
  return acting(FaultKind::I2cBusy, now, [](const Fault&) { return true; });
}

bool Faults::uart_busy(uint64_t now) {
  return acting(FaultKind::UartBusy, now, [](const Fault&) { return true; });
}

// Gives the latest end among the windows open now: with windows 1 to 3 s and 2 to 5 s, asking at
// 2.5 s gives 5 s. A window that has yet to open is not counted, and no open window gives nullopt.
std::optional<uint64_t> Faults::uart_busy_until(uint64_t now) {
  std::optional<uint64_t> until;
  acting(FaultKind::UartBusy, now, [&until](const Fault& f) {
    until = std::max(until.value_or(0), f.until_ps);
    return true;
  });
  return until;
}

bool Faults::nack_address(uint64_t transfer, uint64_t now) {
  return acting(FaultKind::I2cNack, now,
                [transfer](const Fault& f) { return !f.reg && (!f.transfer || *f.transfer == transfer); });
}

bool Faults::arbitration_loss(uint64_t transfer, I2cPhase phase, uint64_t now) {
  return acting(FaultKind::I2cArbitrationLoss, now, [transfer, phase](const Fault& f) {
    const bool in_phase =
        f.phase ? *f.phase == phase : (phase == I2cPhase::Address || phase == I2cPhase::RepeatedStart);
    return in_phase && (!f.transfer || *f.transfer == transfer);
  });
}

// Narrower than arbitration_loss(): without a phase only the first address byte counts, not the
// one after a repeated START.
bool Faults::bus_error(uint64_t transfer, I2cPhase phase, uint64_t now) {
  return acting(FaultKind::I2cBusError, now, [transfer, phase](const Fault& f) {
    return f.phase.value_or(I2cPhase::Address) == phase && (!f.transfer || *f.transfer == transfer);
  });
}

bool Faults::nack_register(uint8_t reg, uint64_t now) {
  return acting(FaultKind::I2cNack, now, [reg](const Fault& f) { return f.reg && *f.reg == reg; });
}

// Unlike in acting(), a fault that has acted is skipped for good, and until_ps plays no part.
// Resets that match the same moment are used up together and give a single true.
template <class Pred>
bool Faults::reset_fires(Pred applies) {
  bool fired = false;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& f = faults_[i];
    if (f.kind != FaultKind::Reset || acted_[i] || !applies(f)) continue;
    acted_[i] = true;
    fired = true;
    if (on_first_effect_) on_first_effect_(f);
  }
  return fired;
}

// Resets tied to a transfer or a console byte have no known time and are left out. UINT64_MAX
// means no timed reset is pending.
uint64_t Faults::next_timed_reset() const {
  uint64_t t = UINT64_MAX;
  for (std::size_t i = 0; i < faults_.size(); ++i)
    if (faults_[i].kind == FaultKind::Reset && !acted_[i] && !faults_[i].transfer && !faults_[i].byte)
      t = std::min(t, faults_[i].from_ps);
  return t;
}

bool Faults::reset_at(uint64_t now) {
  return reset_fires([now](const Fault& f) { return !f.transfer && !f.byte && f.from_ps <= now; });
}

bool Faults::reset_in_transfer(uint64_t transfer, I2cPhase phase) {
  return reset_fires([transfer, phase](const Fault& f) {
    return f.transfer && *f.transfer == transfer && f.phase.value_or(I2cPhase::Address) == phase;
  });
}

// Counts frames itself, from 1, so it must be called exactly once per console frame, whether or
// not a reset is planned; an extra call would shift every later byte=N.
bool Faults::reset_in_console_byte() {
  const uint64_t n = ++console_frames_;
  return reset_fires([n](const Fault& f) { return f.byte && *f.byte == n; });
}

// Only the first fault of this kind counts: the predicate refuses later ones, so they are not
// reported as having acted. The kind takes no time, hence the fixed 0. The pointer leads into
// faults_ and lives no longer than that list.
const Fault* Faults::sda_stuck() {
  const Fault* found = nullptr;
  acting(FaultKind::I2cSdaStuck, 0, [&found](const Fault& f) {
    if (!found) found = &f;
    return &f == found;
  });
  return found;
}

}  // namespace sim
