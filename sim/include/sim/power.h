// Power control (PWR: the regulator scale) and the flash interface (FLASH:
// wait states, prefetch and caches).
#pragma once

#include "sim/peripheral.h"

namespace sim {

class Pwr : public TablePeripheral<Pwr> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Pwr).base;
  static constexpr uint32_t CR = 0x00, CSR = 0x04;
  explicit Pwr(Board& board);
  // Regulator scale from CR VOS: 2 (up to 84 MHz) or 3 (up to 60 MHz).
  unsigned scale() const;
  uint32_t max_hclk_hz() const { return scale() == 3 ? 60'000'000u : 84'000'000u; }

 public:
  // Register hooks, named in the model's register table.
  uint32_t read_csr(uint32_t offset, uint32_t stored);
  void cr_written(const Write& w);
};

class Flash : public TablePeripheral<Flash> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Flash).base;
  static constexpr uint32_t ACR = 0x00;
  explicit Flash(Board& board);
  unsigned latency() const { return reg(ACR) & 0xFu; }
  // Highest HCLK the wait states allow (2.7 to 3.6 V supply).
  uint32_t max_hclk_hz() const { return (latency() + 1u) * 30'000'000u; }

 public:
  // Register hooks, named in the model's register table.
  void acr_written(const Write& w);
};

}  // namespace sim
