#include "sim/exti.h"

#include "sim/board.h"
#include "sim/core.h"

namespace sim {

namespace {
// Memory remapping is not modelled: the board boots from flash.
constexpr Field kMemrmpUnmodelled[] = {{"MEM_MODE", 3u << 0}};
constexpr Reg<Syscfg> kSyscfgRegs[] = {
    {.name = "MEMRMP",
     .offset = Syscfg::MEMRMP,
     .bits = {.rw = mask_of(kMemrmpUnmodelled)},
     .unmodelled = kMemrmpUnmodelled},
    // The ADC supply option (ADC1DC2) and the I/O compensation cell are not
    // modelled.
    {.name = "PMC", .offset = Syscfg::PMC, .kind = RegKind::NotModelled},
    // EXTICR1..4: a port code of four bits for each of the lines 0 to 15.
    {.name = "EXTICR", .offset = Syscfg::EXTICR1, .bits = {.rw = 0x0000FFFF}, .array = {.count = 4, .first = 1}},
    {.name = "CMPCR", .offset = Syscfg::CMPCR, .kind = RegKind::NotModelled},
};

constexpr uint32_t kLines = 0x007FFFFF;  // lines 0 to 22
// Events (to the core's event input) are not modelled.
constexpr Field kEmrUnmodelled[] = {{"MR", kLines}};
constexpr Reg<Exti> kExtiRegs[] = {
    {.name = "IMR", .offset = Exti::IMR, .bits = {.rw = kLines}, .on_write = &Exti::imr_written},
    {.name = "EMR", .offset = Exti::EMR, .bits = {.rw = kLines}, .unmodelled = kEmrUnmodelled},
    {.name = "RTSR", .offset = Exti::RTSR, .bits = {.rw = kLines}},
    {.name = "FTSR", .offset = Exti::FTSR, .bits = {.rw = kLines}},
    {.name = "SWIER", .offset = Exti::SWIER, .bits = {.rw = kLines}, .on_write = &Exti::swier_written},
    {.name = "PR", .offset = Exti::PR, .bits = {.rc_w1 = kLines}},
};
}  // namespace

Syscfg::Syscfg(Board& board) : TablePeripheral(board, block_of(BlockId::Syscfg), kSyscfgRegs) {}

char Syscfg::port_of_line(unsigned line) const {
  const uint32_t cr = reg(EXTICR1 + 4 * (line / 4));
  const unsigned code = (cr >> (4 * (line % 4))) & 0xFu;
  return code == 7 ? 'H' : static_cast<char>('A' + code);
}

Exti::Exti(Board& board) : TablePeripheral(board, block_of(BlockId::Exti), kExtiRegs) {}

int Exti::irq_of_line(unsigned line) {
  for (const Irq& irq : block_of(BlockId::Exti).irqs)
    if (line < 32 && ((irq.exti_lines >> line) & 1u)) return irq.number;
  return -1;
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

void Exti::swier_written(const Write& w) { set_pending(w.after & ~w.before); }

void Exti::imr_written(const Write& w) {
  if (const uint32_t newly = w.after & ~w.before & reg(PR)) set_pending(newly);
}

}  // namespace sim
