// Power control (PWR, 0x40007000, regulator scale) and the flash interface
// (FLASH, 0x40023C00, wait states, prefetch and caches).
#pragma once

#include "sim/peripheral.h"

namespace sim {

class Pwr : public TablePeripheral<Pwr> {
 public:
  static constexpr uint32_t kBase = 0x40007000;
  static constexpr uint32_t CR = 0x00, CSR = 0x04;
  explicit Pwr(Board& board);
  bool clocked() const override;
  // Regulator scale from CR VOS: 2 (up to 84 MHz) or 3 (up to 60 MHz).
  unsigned scale() const;
  uint32_t max_hclk_hz() const { return scale() == 3 ? 60'000'000u : 84'000'000u; }

 public:
  // Register hooks, named in the model's register table.
  uint32_t read_csr(uint32_t offset, uint32_t stored);

 private:
};

class Flash : public TablePeripheral<Flash> {
 public:
  static constexpr uint32_t kBase = 0x40023C00;
  static constexpr uint32_t ACR = 0x00;
  explicit Flash(Board& board);
  unsigned latency() const { return reg(ACR) & 0xFu; }
  // Highest HCLK the wait states allow (2.7 to 3.6 V supply).
  uint32_t max_hclk_hz() const { return (latency() + 1u) * 30'000'000u; }

 public:
  // Register hooks, named in the model's register table.
  uint32_t write_acr(uint32_t offset, uint32_t stored, uint32_t written, uint32_t lanes);

 private:
};

}  // namespace sim
