#include "fault_status.h"

#include "hex.h"

namespace emu {
namespace {

// CFSR bits: MemManage status in bits 7:0, BusFault status in 15:8,
// UsageFault status in 31:16.
constexpr uint32_t kIaccviol = 1u << 0, kDaccviol = 1u << 1, kMunstkerr = 1u << 3, kMstkerr = 1u << 4,
                   kMlsperr = 1u << 5, kMmarvalid = 1u << 7;
constexpr uint32_t kIbuserr = 1u << 8, kPreciserr = 1u << 9, kImpreciserr = 1u << 10, kUnstkerr = 1u << 11,
                   kStkerr = 1u << 12, kLsperr = 1u << 13, kBfarvalid = 1u << 15;
constexpr uint32_t kUndefinstr = 1u << 16, kInvstate = 1u << 17, kInvpc = 1u << 18, kNocp = 1u << 19,
                   kUnaligned = 1u << 24, kDivbyzero = 1u << 25;
// HFSR bits.
constexpr uint32_t kVecttbl = 1u << 1, kForced = 1u << 30, kDebugevt = 1u << 31;

struct BitName {
  uint32_t bit;
  const char* name;
};
constexpr BitName kCfsrBits[] = {
    {kDivbyzero, "DIVBYZERO"}, {kUnaligned, "UNALIGNED"},     {kNocp, "NOCP"},
    {kInvpc, "INVPC"},         {kInvstate, "INVSTATE"},       {kUndefinstr, "UNDEFINSTR"},
    {kBfarvalid, "BFARVALID"}, {kLsperr, "LSPERR"},           {kStkerr, "STKERR"},
    {kUnstkerr, "UNSTKERR"},   {kImpreciserr, "IMPRECISERR"}, {kPreciserr, "PRECISERR"},
    {kIbuserr, "IBUSERR"},     {kMmarvalid, "MMARVALID"},     {kMlsperr, "MLSPERR"},
    {kMstkerr, "MSTKERR"},     {kMunstkerr, "MUNSTKERR"},     {kDaccviol, "DACCVIOL"},
    {kIaccviol, "IACCVIOL"},
};
constexpr BitName kHfsrBits[] = {{kDebugevt, "DEBUGEVT"}, {kForced, "FORCED"}, {kVecttbl, "VECTTBL"}};

template <size_t N>
std::string named(const char* reg, uint32_t value, const BitName (&bits)[N]) {
  std::string out = std::string(reg) + " " + text::hex(value);
  std::string names;
  for (const BitName& b : bits)
    if (value & b.bit) names += std::string(names.empty() ? "" : " ") + b.name;
  if (!names.empty()) out += " (" + names + ")";
  return out;
}

// No configurable fault handler is enabled, so each fault escalates to
// HardFault: FORCED is set with the configurable fault's own bits.
FaultStatus forced(uint32_t cfsr) { return FaultStatus{cfsr, kForced, 0, 0}; }

}  // namespace

FaultStatus fault_status_of_engine_error(uc_err err, std::optional<uint32_t> address) {
  switch (err) {
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT: {
      // A data access no memory answers: a precise BusFault, its address
      // in BFAR.
      FaultStatus s = forced(kPreciserr | (address ? kBfarvalid : 0u));
      if (address) s.bfar = *address;
      return s;
    }
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT: return forced(kIbuserr);
    case UC_ERR_INSN_INVALID: return forced(kUndefinstr);
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED: return forced(kUnaligned);
    case UC_ERR_FETCH_UNALIGNED: return forced(kInvstate);
    default: return FaultStatus{};
  }
}

FaultStatus fault_status_of_interrupt(uint32_t intno) {
  switch (intno) {
    case 1: return forced(kUndefinstr);
    case 3: return forced(kIbuserr);
    case 4: return forced(kPreciserr);
    case 17: return forced(kNocp);
    case 18: return forced(kInvstate);
    case 22: return forced(kUnaligned);
    default: return FaultStatus{};
  }
}

FaultStatus fault_status_of_denied_coprocessor() { return forced(kNocp); }

std::string fault_status_text(const FaultStatus& s) {
  return named("CFSR", s.cfsr, kCfsrBits) + ", " + named("HFSR", s.hfsr, kHfsrBits) + ", MMFAR " + text::hex(s.mmfar) +
         ", BFAR " + text::hex(s.bfar);
}

}  // namespace emu
