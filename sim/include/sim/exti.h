// System configuration (SYSCFG: external interrupt line routing) and the
// external interrupt controller (EXTI): a selected edge on a routed pin
// sets the line's pending bit; an unmasked pending line requests its NVIC
// interrupt (board_map.h names which).
#pragma once

#include "sim/peripheral.h"

namespace sim {

class Syscfg : public TablePeripheral<Syscfg> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Syscfg).base;
  static constexpr uint32_t MEMRMP = 0x00, PMC = 0x04, EXTICR1 = 0x08, EXTICR2 = 0x0C, EXTICR3 = 0x10, EXTICR4 = 0x14,
                            CMPCR = 0x20;
  explicit Syscfg(Board& board);
  // Port ('A'...) routed to EXTI line 0-15.
  char port_of_line(unsigned line) const;
};

class Exti : public TablePeripheral<Exti> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Exti).base;
  static constexpr uint32_t IMR = 0x00, EMR = 0x04, RTSR = 0x08, FTSR = 0x0C, SWIER = 0x10, PR = 0x14;
  explicit Exti(Board& board);
  // A pin of a port changed level.
  void pin_changed(char port, unsigned pin, bool level);
  uint32_t pending() const { return reg(PR); }
  // Device interrupt number a line requests (EXTI0..4, EXTI9_5, EXTI15_10).
  static int irq_of_line(unsigned line);

 public:
  // Register hooks, named in the model's register table.
  void swier_written(const Write& w);
  void imr_written(const Write& w);

 private:
  void set_pending(uint32_t lines);
};

}  // namespace sim
