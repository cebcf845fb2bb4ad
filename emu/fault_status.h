// The fault status registers a fault sets on the chip (ARMv7-M ARM,
// B3.2.15 to B3.2.18: CFSR with its MemManage, BusFault and UsageFault
// parts, HFSR, MMFAR, BFAR), worked out from what the engine or a check of
// ours raised, for the stop report, with the set bits named.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>
#include <string>

namespace emu {

struct FaultStatus {
  uint32_t cfsr = 0;
  uint32_t hfsr = 0;
  uint32_t mmfar = 0;
  uint32_t bfar = 0;
};

// A memory fault the engine stopped with (`address`: the access's, when
// the invalid-access hook saw it).
FaultStatus fault_status_of_engine_error(uc_err err, std::optional<uint32_t> address);
// A fault the engine raised as an interrupt (its number: undefined
// instruction, coprocessor access, invalid state, unaligned access).
FaultStatus fault_status_of_interrupt(uint32_t intno);
// A floating-point instruction while CP10/CP11 access is denied.
FaultStatus fault_status_of_denied_coprocessor();

// "CFSR 0x00008200 (BFARVALID PRECISERR), HFSR 0x40000000 (FORCED),
// MMFAR 0x00000000, BFAR 0x30000000".
std::string fault_status_text(const FaultStatus& status);

}  // namespace emu
