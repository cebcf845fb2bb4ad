#include "sim/faults.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "escape.h"
#include "hex.h"

namespace sim {

namespace {

struct KindName {
  const char* name;
  FaultKind kind;
  bool transfer, reg;  // keys it takes besides time
};
constexpr KindName kKinds[] = {
    {"i2c-nack", FaultKind::I2cNack, true, true},
    {"i2c-arbitration-loss", FaultKind::I2cArbitrationLoss, true, false},
    {"i2c-busy", FaultKind::I2cBusy, false, false},
    {"pll-no-lock", FaultKind::PllNoLock, false, false},
    {"uart-busy", FaultKind::UartBusy, false, false},
};

[[noreturn]] void bad(std::string_view text, const std::string& why) {
  throw std::invalid_argument("bad fault '" + text::escaped(text) + "': " + text::escaped(why));
}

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
  Fault f{kind->kind, {}, {}, 0, std::string(text)};
  if (at == std::string_view::npos) return f;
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
    } else if (key == "time") {
      double s = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
      if (value.empty() || ec != std::errc() || p != value.data() + value.size() || !std::isfinite(s) || s < 0 ||
          s > 1e6)
        bad(text, "time needs board seconds (0 to 1e6), not '" + std::string(value) + "'");
      f.from_ps = static_cast<uint64_t>(s * 1e12 + 0.5);
    } else {
      std::string why = "'";
      why += key;
      bad(text, why + "' is not a setting of " + kind->name);
    }
    if (comma != std::string_view::npos && rest.empty()) bad(text, "trailing ','");
  }
  if (f.transfer && f.reg) bad(text, "give transfer or reg, not both");
  return f;
}

std::string describe_effect(const Fault& f) {
  switch (f.kind) {
    case FaultKind::I2cNack:
      if (f.reg) return "the device refuses register " + text::hex(*f.reg, 2);
      if (f.transfer) return "the address of I2C transfer " + std::to_string(*f.transfer) + " is not acknowledged";
      return "I2C addresses are not acknowledged";
    case FaultKind::I2cArbitrationLoss:
      return f.transfer ? "arbitration is lost in I2C transfer " + std::to_string(*f.transfer)
                        : "arbitration is lost on the I2C address byte";
    case FaultKind::I2cBusy: return "the I2C bus is held busy";
    case FaultKind::PllNoLock: return "the PLL does not lock";
    case FaultKind::UartBusy: return "USART2's transmitter does not empty";
  }
  return "?";
}

Faults::Faults(std::vector<Fault> faults, FirstEffect on_first_effect)
    : faults_(std::move(faults)), acted_(faults_.size(), false), on_first_effect_(std::move(on_first_effect)) {}

template <class Pred>
bool Faults::acting(FaultKind kind, uint64_t now, Pred applies) {
  bool found = false;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& f = faults_[i];
    if (f.kind != kind || now < f.from_ps || !applies(f)) continue;
    found = true;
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

bool Faults::nack_address(uint64_t transfer, uint64_t now) {
  return acting(FaultKind::I2cNack, now,
                [transfer](const Fault& f) { return !f.reg && (!f.transfer || *f.transfer == transfer); });
}

bool Faults::arbitration_loss(uint64_t transfer, uint64_t now) {
  return acting(FaultKind::I2cArbitrationLoss, now,
                [transfer](const Fault& f) { return !f.transfer || *f.transfer == transfer; });
}

bool Faults::nack_register(uint8_t reg, uint64_t now) {
  return acting(FaultKind::I2cNack, now, [reg](const Fault& f) { return f.reg && *f.reg == reg; });
}

}  // namespace sim
