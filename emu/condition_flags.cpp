/*
 * Maps a condition code to the flags that decide it. A condition and its inverse share a case
 * because both read the same flags; other codes yield 0.
 */
#include "condition_flags.h"

#include <capstone/capstone.h>

namespace emu {

uint32_t flags_tested(int cc) {
  switch (cc) {
    case ARM_CC_EQ:
    case ARM_CC_NE: return kFlagZ;
    case ARM_CC_HS:
    case ARM_CC_LO: return kFlagC;
    case ARM_CC_MI:
    case ARM_CC_PL: return kFlagN;
    case ARM_CC_VS:
    case ARM_CC_VC: return kFlagV;
    case ARM_CC_HI:
    case ARM_CC_LS: return kFlagC | kFlagZ;
    case ARM_CC_GE:
    case ARM_CC_LT: return kFlagN | kFlagV;
    case ARM_CC_GT:
    case ARM_CC_LE: return kFlagN | kFlagZ | kFlagV;
    default: return 0;
  }
}

}  // namespace emu
