// The accelerometer's output data rate: the ODR field (bits 7:4) of its
// control register 0x10, as this family of accelerometers codes it, and the
// board times of its updates. The device's n-th update (n from 0) comes
// (n + 1) output periods after the rate was set, so the first data appear
// one period after configuration. Integer picoseconds, exact for every rate
// (the rates are whole hundredths of a hertz), so that the device model and
// orvo-replay agree on every update to the picosecond.
#pragma once

#include <cstdint>
#include <optional>

namespace sim::odr {

inline constexpr uint64_t kPsPerSecond = 1'000'000'000'000ull;

// A rate in hundredths of a hertz (12.5 Hz is 1250); 0 is power-down.
struct Rate {
  uint32_t centi_hz = 0;
  constexpr bool powered() const { return centi_hz != 0; }
  constexpr double hz() const { return centi_hz / 100.0; }
};

// ODR codes 0000 (power-down) to 1010; 1011 to 1111 are not allowed.
inline constexpr uint32_t kCentiHz[] = {0, 1250, 2600, 5200, 10400, 20800, 41600, 83300, 166000, 333000, 666000};
inline constexpr uint8_t kCodes = sizeof(kCentiHz) / sizeof(kCentiHz[0]);

// The rate of a control-register value; nothing for a code not allowed.
constexpr std::optional<Rate> rate_of_control(uint8_t ctrl) {
  const uint8_t code = ctrl >> 4;
  if (code >= kCodes) return std::nullopt;
  return Rate{kCentiHz[code]};
}

// floor(count * 1e14 / centi_hz) without overflow: picoseconds of `count`
// output periods.
constexpr uint64_t periods_ps(uint64_t count, uint32_t centi_hz) {
  constexpr uint64_t kPsPerCentiSecond = 100 * kPsPerSecond;  // 1e14
  const uint64_t q = count / centi_hz, r = count % centi_hz;  // r < 666000
  const uint64_t scaled = r * kPsPerSecond;                   // < 6.7e17
  return q * kPsPerCentiSecond + 100 * (scaled / centi_hz) + (100 * (scaled % centi_hz)) / centi_hz;
}

// Time of update n after the rate was set.
constexpr uint64_t update_offset_ps(uint64_t n, Rate rate) { return periods_ps(n + 1, rate.centi_hz); }

// The number of updates made by `since_ps` after the rate was set.
constexpr uint64_t updates_by(uint64_t since_ps, Rate rate) {
  if (!rate.powered()) return 0;
  // An estimate in floating point, made exact with the integer times.
  auto n = static_cast<uint64_t>(static_cast<double>(since_ps) / 1e14 * rate.centi_hz);
  while (n > 0 && update_offset_ps(n - 1, rate) > since_ps) --n;
  while (update_offset_ps(n, rate) <= since_ps) ++n;
  return n;
}

// Which record of a recording update n takes. Without a recording rate the
// recording is the sensor's own output stream: record n. With one, record j
// is the machine's motion j / rate after the first update, and the sensor
// takes the latest record at or before its own update time.
constexpr uint64_t record_of_update(uint64_t n, Rate rate, std::optional<double> recording_hz) {
  if (!recording_hz) return n;
  // n, the rates and the quotient are exact in double for any run this
  // board can make, so a whole quotient is never rounded below itself.
  return static_cast<uint64_t>(static_cast<double>(n) * *recording_hz * 100.0 / rate.centi_hz);
}

}  // namespace sim::odr
