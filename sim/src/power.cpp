#include "sim/power.h"

#include "sim/board.h"
#include "sim/rcc.h"

namespace sim {

namespace {
constexpr uint32_t CWUF = 1u << 2, CSBF = 1u << 3, VOS = 3u << 14, VOSRDY = 1u << 14;
// The low-power modes, the voltage detector and the backup domain are not
// modelled; CWUF and CSBF read as 0.
constexpr Field kCrUnmodelled[] = {{"LPDS", 1u << 0},    {"PDDS", 1u << 1},    {"CWUF", CWUF},      {"CSBF", CSBF},
                                   {"PVDE", 1u << 4},    {"PLS", 7u << 5},     {"DBP", 1u << 8},    {"FPDS", 1u << 9},
                                   {"LPLVDS", 1u << 10}, {"MRLVDS", 1u << 11}, {"ADCDC1", 1u << 13}};
constexpr Field kCsrUnmodelled[] = {{"EWUP", 1u << 8}, {"BRE", 1u << 9}};

constexpr Reg<Pwr> kPwrRegs[] = {
    // Reset: scale 2.
    {.name = "CR",
     .offset = Pwr::CR,
     .reset = 0x00008000,
     .bits = {.rw = (mask_of(kCrUnmodelled) & ~(CWUF | CSBF)) | VOS, .w = CWUF | CSBF},
     .unmodelled = kCrUnmodelled,
     .on_write = &Pwr::cr_written},
    // WUF, SBF, PVDO, BRR and VOSRDY are status flags.
    {.name = "CSR",
     .offset = Pwr::CSR,
     .bits = {.rw = mask_of(kCsrUnmodelled), .r = 0x0000000F | VOSRDY},
     .unmodelled = kCsrUnmodelled,
     .on_read = &Pwr::read_csr,
     .read_repeats = true},
};

constexpr uint32_t LATENCY = 0xFu, ICEN = 1u << 9, DCEN = 1u << 10, ICRST = 1u << 11, DCRST = 1u << 12;

constexpr Reg<Flash> kFlashRegs[] = {
    // LATENCY, PRFTEN, ICEN, DCEN, ICRST, DCRST.
    {.name = "ACR", .offset = Flash::ACR, .bits = {.rw = LATENCY | 0x1F00u}, .on_write = &Flash::acr_written},
};
}  // namespace

Pwr::Pwr(Board& board) : TablePeripheral(board, block_of(BlockId::Pwr), kPwrRegs) {}

unsigned Pwr::scale() const {
  const uint32_t vos = (reg(CR) & VOS) >> 14;
  return vos >= 2 ? 2u : 3u;
}

uint32_t Pwr::read_csr(uint32_t, uint32_t stored) {
  // The regulator reaches its selected scale once the PLL runs.
  return board_.rcc().pll_ready() ? (stored | VOSRDY) : (stored & ~VOSRDY);
}

void Pwr::cr_written(const Write& w) {
  // VOS may only change while the PLL is off; with the PLL on, the
  // regulator would move to the new scale under a clock it may not carry.
  if (!w.changed(VOS) || !(board_.rcc().reg(Rcc::CR) & (1u << 24))) return;
  const uint32_t sysclk = board_.rcc().sysclk_hz(), mhz = 1'000'000;
  std::string why = "PWR CR VOS changed to scale " + std::to_string(scale()) + " while the PLL is on";
  if (sysclk > max_hclk_hz())
    why += " and SYSCLK runs at " + std::to_string(sysclk / mhz) + " MHz, above the " +
           std::to_string(max_hclk_hz() / mhz) + " MHz scale " + std::to_string(scale()) + " allows";
  board_.report(ReportKind::ChipRule, why + " (VOS may only change with the PLL off)");
}

Flash::Flash(Board& board) : TablePeripheral(board, block_of(BlockId::Flash), kFlashRegs) {}

void Flash::acr_written(const Write& w) {
  if ((w.after & ICRST) && (w.before & ICEN))
    board_.report(ReportKind::ChipRule, "FLASH ACR: ICRST set while the instruction cache is on");
  if ((w.after & DCRST) && (w.before & DCEN))
    board_.report(ReportKind::ChipRule, "FLASH ACR: DCRST set while the data cache is on");
  if ((w.after & LATENCY) > 7u) board_.report(ReportKind::ChipRule, "FLASH ACR: LATENCY above 7 wait states");
  if (w.changed(LATENCY)) board_.clock_changed();
}

}  // namespace sim
