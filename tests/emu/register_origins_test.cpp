// What a block's instructions leave in its registers, in terms of the
// block's start (register_origins.h), on a hand-assembled run of Thumb
// code: additions and subtractions of constants, moves, writebacks of
// every kind, a literal from flash, and what must become unknown (a load
// from RAM, a conditional write inside an IT block).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "memory_map.h"
#include "register_origins.h"
#include "thumb_decoder.h"

namespace register_origins_test {

using emu::RegisterOrigin;
using Kind = RegisterOrigin::Kind;

// arm-none-eabi-as -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mthumb, at 0x08000000.
constexpr uint16_t kCode[] = {
    0x3002,          // 00 adds r0, #2
    0x1f11,          // 02 subs r1, r2, #4
    0xb082,          // 04 sub sp, #8
    0x4604,          // 06 mov r4, r0
    0xf102, 0x0518,  // 08 add.w r5, r2, #24
    0xecf3, 0x5a01,  // 0c vldmia r3!, {s11}
    0x4e01,          // 10 ldr r6, [pc, #4]: the word at 0x18
    0x680f,          // 12 ldr r7, [r1]
    0xf851, 0x2b04,  // 14 ldr.w r2, [r1], #4
    0xc806,          // 18 ldmia r0!, {r1, r2}
    0xb510,          // 1a push {r4, lr}
    0xbf08,          // 1c it eq
    0x3304,          // 1e addeq r3, #4
    0x2609,          // 20 movs r6, #9
    0xf852, 0x1f08,  // 22 ldr.w r1, [r2, #8]!
    0xe922, 0x0030,  // 26 stmdb r2!, {r4, r5}
    0xac03,          // 2a add r4, sp, #12
};

struct Expect {
  size_t after;  // instructions run
  int reg;
  Kind kind;
  int from;  // Register: whose start value
  uint32_t add;
};

TEST(RegisterOrigins, FollowsMovesAdditionsAndWritebacksAndForgetsLoadsAndConditionalWrites) {
  std::vector<uint8_t> flash(emu::kFlashSize, 0xFF);
  std::memcpy(flash.data(), kCode, sizeof kCode);
  const emu::ThumbDecoder decoder;
  const std::vector<emu::ThumbInstruction> insns = decoder.decode(flash.data(), sizeof kCode, emu::kFlashBase);
  ASSERT_EQ(insns.size(), 17u);

  const Expect expects[] = {
      {0, UC_ARM_REG_R0, Kind::Register, UC_ARM_REG_R0, 0},
      {1, UC_ARM_REG_R0, Kind::Register, UC_ARM_REG_R0, 2},
      {2, UC_ARM_REG_R1, Kind::Register, UC_ARM_REG_R2, 0u - 4u},
      {3, UC_ARM_REG_SP, Kind::Register, UC_ARM_REG_SP, 0u - 8u},
      {4, UC_ARM_REG_R4, Kind::Register, UC_ARM_REG_R0, 2},
      {5, UC_ARM_REG_R5, Kind::Register, UC_ARM_REG_R2, 24},
      {6, UC_ARM_REG_R3, Kind::Register, UC_ARM_REG_R3, 4},
      {7, UC_ARM_REG_R6, Kind::Constant, -1, 0xb510c806u},
      {8, UC_ARM_REG_R7, Kind::Unknown, -1, 0},
      // Post-indexed: the base moves on, the loaded register is unknown.
      {9, UC_ARM_REG_R1, Kind::Register, UC_ARM_REG_R2, 0},
      {9, UC_ARM_REG_R2, Kind::Unknown, -1, 0},
      {10, UC_ARM_REG_R0, Kind::Register, UC_ARM_REG_R0, 10},
      {10, UC_ARM_REG_R1, Kind::Unknown, -1, 0},
      {11, UC_ARM_REG_SP, Kind::Register, UC_ARM_REG_SP, 0u - 16u},
      {11, UC_ARM_REG_LR, Kind::Register, UC_ARM_REG_LR, 0},
      {13, UC_ARM_REG_R3, Kind::Unknown, -1, 0},
      {14, UC_ARM_REG_R6, Kind::Constant, -1, 9},
      // Pre-indexed with writeback: the base moves by the offset.
      {15, UC_ARM_REG_R2, Kind::Unknown, -1, 0},
      {16, UC_ARM_REG_R2, Kind::Unknown, -1, 0},
      {17, UC_ARM_REG_R4, Kind::Register, UC_ARM_REG_SP, 0u - 4u},
  };
  emu::RegisterOrigins origins(flash.data());
  size_t done = 0;
  for (const Expect& e : expects) {
    while (done < e.after) origins.step(insns[done++]);
    SCOPED_TRACE(testing::Message() << "after " << e.after << " instructions, register " << e.reg);
    const RegisterOrigin o = origins.of(e.reg);
    EXPECT_EQ(o.kind, e.kind);
    if (e.kind == Kind::Register) {
      EXPECT_EQ(o.reg, e.from);
    }
    if (e.kind != Kind::Unknown) {
      EXPECT_EQ(o.add, e.add);
    }
  }
}

// The writeback amounts themselves, on bases that are not unknown.
TEST(RegisterOrigins, WritebacksMoveTheBaseByTheirAmount) {
  std::vector<uint8_t> flash(emu::kFlashSize, 0xFF);
  constexpr uint16_t code[] = {
      0xf852, 0x1f08,  // ldr.w r1, [r2, #8]!
      0xe922, 0x0030,  // stmdb r2!, {r4, r5}
      0xf853, 0x0c04,  // ldr.w r0, [r3, #-4]: no writeback
  };
  std::memcpy(flash.data(), code, sizeof code);
  const emu::ThumbDecoder decoder;
  const auto insns = decoder.decode(flash.data(), sizeof code, emu::kFlashBase);
  ASSERT_EQ(insns.size(), 3u);
  emu::RegisterOrigins origins(flash.data());
  origins.step(insns[0]);
  EXPECT_EQ(origins.of(UC_ARM_REG_R2).add, 8u);
  EXPECT_EQ(origins.of(UC_ARM_REG_R1).kind, Kind::Unknown);
  origins.step(insns[1]);
  EXPECT_EQ(origins.of(UC_ARM_REG_R2).kind, Kind::Register);
  EXPECT_EQ(origins.of(UC_ARM_REG_R2).add, 0u);  // 8 - 8
  origins.step(insns[2]);
  EXPECT_TRUE(origins.of(UC_ARM_REG_R3).unchanged(UC_ARM_REG_R3));
}

}  // namespace register_origins_test
