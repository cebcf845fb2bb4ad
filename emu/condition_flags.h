// The APSR flags as the core keeps them (bits 31..28 of xPSR), and which
// of them a condition tests (A7.3 Conditional execution, table A7-1).
#pragma once

#include <cstdint>

namespace emu {

inline constexpr uint32_t kFlagN = 0x80000000u, kFlagZ = 0x40000000u, kFlagC = 0x20000000u, kFlagV = 0x10000000u;
inline constexpr uint32_t kFlagsNzcv = kFlagN | kFlagZ | kFlagC | kFlagV;

// The flags a condition in Capstone's numbering (arm_cc) tests; none for
// AL.
uint32_t flags_tested(int cc);

}  // namespace emu
