#include "sim/exti.h"

#include "sim/board.h"
#include "sim/core.h"
#include "sim/rcc.h"

namespace sim {

namespace {
constexpr Reg<Syscfg> kSyscfgRegs[] = {
    // Memory remapping is not modelled: the board boots from flash.
    {"MEMRMP", Syscfg::MEMRMP, 0x00000000, 0x00000003, 0x00000000},
    {"EXTICR1", Syscfg::EXTICR1, 0x00000000, 0x0000FFFF, 0x0000FFFF},
    {"EXTICR2", Syscfg::EXTICR2, 0x00000000, 0x0000FFFF, 0x0000FFFF},
    {"EXTICR3", Syscfg::EXTICR3, 0x00000000, 0x0000FFFF, 0x0000FFFF},
    {"EXTICR4", Syscfg::EXTICR4, 0x00000000, 0x0000FFFF, 0x0000FFFF},
};

constexpr uint32_t kLines = 0x007FFFFF;  // lines 0 to 22
constexpr Reg<Exti> kExtiRegs[] = {
    {"IMR", Exti::IMR, 0x00000000, kLines, kLines, nullptr, &Exti::write_imr},
    {"EMR", Exti::EMR, 0x00000000, kLines, 0x00000000},
    {"RTSR", Exti::RTSR, 0x00000000, kLines, kLines},
    {"FTSR", Exti::FTSR, 0x00000000, kLines, kLines},
    {"SWIER", Exti::SWIER, 0x00000000, kLines, kLines, nullptr, &Exti::write_swier},
    {"PR", Exti::PR, 0x00000000, 0, kLines, nullptr, &Exti::write_pr},
};
}  // namespace

Syscfg::Syscfg(Board& board) : TablePeripheral(board, "SYSCFG", kBase, 0x400, kSyscfgRegs) {}

bool Syscfg::clocked() const { return board_.rcc().apb2_enabled(14); }

char Syscfg::port_of_line(unsigned line) const {
  const uint32_t cr = reg(EXTICR1 + 4 * (line / 4));
  const unsigned code = (cr >> (4 * (line % 4))) & 0xFu;
  return code == 7 ? 'H' : static_cast<char>('A' + code);
}

Exti::Exti(Board& board) : TablePeripheral(board, "EXTI", kBase, 0x400, kExtiRegs) {}

int Exti::irq_of_line(unsigned line) {
  if (line <= 4) return 6 + static_cast<int>(line);
  if (line <= 9) return 23;
  if (line <= 15) return 40;
  switch (line) {
    case 16: return 1;
    case 17: return 41;
    case 18: return 42;
    case 21: return 2;
    case 22: return 3;
    default: return -1;
  }
}

void Exti::pin_changed(char port, unsigned pin, bool level) {
  if (board_.syscfg().port_of_line(pin) != port) return;
  const uint32_t bit = 1u << pin;
  if ((level && (reg(RTSR) & bit)) || (!level && (reg(FTSR) & bit))) set_pending(bit);
}

void Exti::set_pending(uint32_t lines) {
  reg(PR) |= lines;
  const uint32_t unmasked = lines & reg(IMR);
  for (unsigned line = 0; line < 23; ++line)
    if ((unmasked >> line) & 1u)
      if (int irq = irq_of_line(line); irq >= 0) board_.nvic().set_pending(irq, true);
}

uint32_t Exti::write_pr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  return stored & ~(written & lanes & kLines);  // write 1 to clear
}

uint32_t Exti::write_swier(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t v = (stored & ~(lanes & kLines)) | (written & lanes & kLines);
  set_pending(v & ~stored);
  return v;
}

uint32_t Exti::write_imr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t v = (stored & ~(lanes & kLines)) | (written & lanes & kLines);
  reg(IMR) = v;
  const uint32_t newly = v & ~stored & reg(PR);
  if (newly) set_pending(newly);
  return v;
}

}  // namespace sim
