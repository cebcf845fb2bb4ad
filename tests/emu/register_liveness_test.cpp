// Which registers a run of blocks overwrites before reading them
// (register_liveness.h), on hand-assembled Thumb code: a BL's LR, a flag
// set before it is tested, a conditional write that must not count, a
// doubleword FP write, and runs that cannot be decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "memory_map.h"
#include "register_liveness.h"

namespace register_liveness_test {

// arm-none-eabi-as -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mthumb, at 0x08000000.
constexpr uint16_t kCode[] = {
    0x400d,          // 00 ands r5, r1
    0xd2ff,          // 02 bcs.n 04
    0x1c7a,          // 04 adds r2, r7, #1
    0xbf08,          // 06 it eq
    0x2301,          // 08 moveq r3, #1
    0xec41, 0x0b10,  // 0a vmov d0, r0, r1
    0xf000, 0xf800,  // 0e bl 12
    0x4674,          // 12 mov r4, lr
    0x9601,          // 14 str r6, [sp, #4]
    0x4770,          // 16 bx lr
};
constexpr uint32_t kBase = emu::kFlashBase;

std::vector<uint8_t> flash_with_code() {
  std::vector<uint8_t> flash(emu::kFlashSize, 0xFF);
  std::memcpy(flash.data(), kCode, sizeof kCode);
  return flash;
}

TEST(RegisterLiveness, OverwrittenBeforeReadAlongTheRun) {
  const std::vector<uint8_t> flash = flash_with_code();
  emu::RegisterLiveness liveness(flash.data());
  const std::vector<std::pair<uint32_t, uint32_t>> run = {{kBase, 4}, {kBase + 4, 14}, {kBase + 0x12, 6}};
  const emu::DeadRegisters d = liveness.dead(run);
  // R2 (ADDS), R4 (MOV from LR) and LR (BL) are written first; R5 is read
  // by its own ANDS; R3's only write is conditional.
  EXPECT_EQ(d.core, (1u << 2) | (1u << 4) | (1u << 14));
  // ANDS sets N and Z, BCS tests C before ADDS sets it; V is set first.
  EXPECT_EQ(d.flags, 8 | 4 | 1);
  EXPECT_EQ(d.single, 3u);  // D0: S0 and S1
  // The same answer again (kept), and a different one for a shorter run.
  EXPECT_EQ(liveness.dead(run).core, d.core);
  const emu::DeadRegisters first = liveness.dead({{kBase, 4}});
  EXPECT_EQ(first.core, 0u);
  EXPECT_EQ(first.flags, 8 | 4);
}

TEST(RegisterLiveness, NothingDeadWhereTheRunCannotBeRead) {
  const std::vector<uint8_t> flash = flash_with_code();
  emu::RegisterLiveness liveness(flash.data());
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> run;
  } cases[] = {
      {"a block in SRAM", {{kBase + 4, 14}, {emu::kRamBase, 4}}},
      {"a size that ends inside an instruction", {{kBase + 4, 8}}},
      {"past the end of flash", {{kBase + emu::kFlashSize - 2, 4}}},
  };
  for (const auto& c : cases) {
    const emu::DeadRegisters d = liveness.dead(c.run);
    EXPECT_EQ(d.core, 0u) << c.what;
    EXPECT_EQ(d.flags, 0u) << c.what;
    EXPECT_EQ(d.single, 0u) << c.what;
  }
}

}  // namespace register_liveness_test
