#include "sim/faults.h"

#include <charconv>
#include <cmath>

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
  throw std::invalid_argument("bad fault '" + std::string(text) + "': " + why);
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
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) bad(text, "'" + std::string(item) + "' is not KEY=VALUE");
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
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

bool Faults::pll_no_lock(uint64_t now) const {
  for (const auto& f : faults_)
    if (f.kind == FaultKind::PllNoLock && active(f, now)) return true;
  return false;
}

bool Faults::i2c_busy(uint64_t now) const {
  for (const auto& f : faults_)
    if (f.kind == FaultKind::I2cBusy && active(f, now)) return true;
  return false;
}

bool Faults::uart_busy(uint64_t now) const {
  for (const auto& f : faults_)
    if (f.kind == FaultKind::UartBusy && active(f, now)) return true;
  return false;
}

bool Faults::nack_address(uint64_t transfer, uint64_t now) const {
  for (const auto& f : faults_)
    if (f.kind == FaultKind::I2cNack && !f.reg && active(f, now) && (!f.transfer || *f.transfer == transfer))
      return true;
  return false;
}

bool Faults::arbitration_loss(uint64_t transfer, uint64_t now) const {
  for (const auto& f : faults_)
    if (f.kind == FaultKind::I2cArbitrationLoss && active(f, now) && (!f.transfer || *f.transfer == transfer))
      return true;
  return false;
}

bool Faults::nack_register(uint8_t reg, uint64_t now) const {
  for (const auto& f : faults_)
    if (f.kind == FaultKind::I2cNack && f.reg && *f.reg == reg && active(f, now)) return true;
  return false;
}

}  // namespace sim
