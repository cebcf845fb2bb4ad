#include "sim/power.h"

#include "sim/board.h"
#include "sim/rcc.h"

namespace sim {

namespace {
constexpr Reg<Pwr> kPwrRegs[] = {
    // Modelled: VOS (regulator scale). Reset: scale 2.
    {"CR", Pwr::CR, 0x00008000, 0x0000EFFF, 0x0000C000},
    // VOSRDY and the status flags are read-only; EWUP and BRE are not modelled.
    {"CSR", Pwr::CSR, 0x00000000, 0x00000300, 0x0000400F, &Pwr::read_csr},
};

constexpr Reg<Flash> kFlashRegs[] = {
    // LATENCY, PRFTEN, ICEN, DCEN, ICRST, DCRST.
    {"ACR", Flash::ACR, 0x00000000, 0x00001F0F, 0x00001F0F, nullptr, &Flash::write_acr},
};
}  // namespace

Pwr::Pwr(Board& board) : TablePeripheral(board, "PWR", kBase, 0x400, kPwrRegs) {}

bool Pwr::clocked() const { return board_.rcc().apb1_enabled(28); }

unsigned Pwr::scale() const {
  const uint32_t vos = (reg(CR) >> 14) & 3u;
  return vos >= 2 ? 2u : 3u;
}

uint32_t Pwr::read_csr(uint32_t, uint32_t stored) {
  // The regulator reaches its selected scale once the PLL runs.
  return board_.rcc().pll_ready() ? (stored | (1u << 14)) : (stored & ~(1u << 14));
}

Flash::Flash(Board& board) : TablePeripheral(board, "FLASH", kBase, 0x400, kFlashRegs) {}

uint32_t Flash::write_acr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t m = 0x1F0Fu & lanes;
  uint32_t v = (stored & ~m) | (written & m);
  if ((v & (1u << 11)) && (stored & (1u << 9)))
    board_.report("FLASH ACR: ICRST set while the instruction cache is on", true);
  if ((v & (1u << 12)) && (stored & (1u << 10))) board_.report("FLASH ACR: DCRST set while the data cache is on", true);
  if ((v & 0xFu) > 7u) board_.report("FLASH ACR: LATENCY above 7 wait states", true);
  reg(ACR) = v;
  if ((v ^ stored) & 0xFu) board_.clock_changed();
  return v;
}

}  // namespace sim
