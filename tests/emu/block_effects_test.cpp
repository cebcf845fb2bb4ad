// What a block may change besides the core registers, as the fast-forward
// reads it from the block's code (emu/cycle_model.h's BlockCost): stores,
// stores that may land outside the stack page, how far pushes can move SP
// down, VFP and special-register instructions. Each case is one or two
// instructions assembled for the Cortex-M4 (arm-none-eabi-as), given as
// their halfwords. Erring on the side of "may" is safe; missing a store or
// a move of SP is not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cycle_model.h"

namespace block_effects_test {

struct EffectCase {
  std::string code;
  std::vector<uint16_t> halfwords;
  bool stores;
  bool stores_off_stack;
  uint32_t push_bytes;
  bool floating_point;
  bool special;
};

// The effects of the block the halfwords make, at a flash address.
emu::BlockCost cost_of(const std::vector<uint16_t>& halfwords) {
  std::vector<uint8_t> bytes(halfwords.size() * 2);
  std::memcpy(bytes.data(), halfwords.data(), bytes.size());
  emu::CycleModel model;
  return model.block_cost(bytes.data(), bytes.size(), 0x08000100u);
}

const EffectCase kEffects[] = {
    {"ldr r0, [r1]", {0x6808}, false, false, 0, false, false},
    {"push {r4, lr}", {0xb510}, true, false, 8, false, false},
    {"str r0, [sp, #4]", {0x9001}, true, false, 0, false, false},
    {"str r0, [r1, #4]", {0x6048}, true, true, 0, false, false},
    {"strb r0, [r2, r3]", {0x54d0}, true, true, 0, false, false},
    {"strd r2, r3, [sp, #8]", {0xe9cd, 0x2302}, true, false, 0, false, false},
    // Below SP by a negative offset: as far down as a push of that size.
    {"str r0, [sp, #-8]", {0xf84d, 0x0c08}, true, false, 8, false, false},
    {"strd r2, r3, [sp, #-64]", {0xe94d, 0x2310}, true, false, 64, false, false},
    {"vstr s0, [sp, #-128]", {0xed0d, 0x0a20}, true, false, 128, true, false},
    // SP plus a register may be anywhere.
    {"str r0, [sp, r1]", {0xf84d, 0x0001}, true, true, 0, false, false},
    // Semihosting and supervisor calls may have RAM written for them.
    {"bkpt #0xab", {0xbeab}, true, true, 0, false, false},
    {"svc #1", {0xdf01}, true, true, 0, false, false},
    {"stmia r1!, {r2, r3}", {0xc10c}, true, true, 0, false, false},
    {"stmdb sp!, {r4, r5, r6}", {0xe92d, 0x0070}, true, false, 12, false, false},
    {"vpush {s16-s19}", {0xed2d, 0x8a04}, true, false, 16, true, false},
    {"vstr s0, [sp, #8]", {0xed8d, 0x0a02}, true, false, 0, true, false},
    {"vadd.f32 s0, s1, s2", {0xee30, 0x0a81}, false, false, 0, true, false},
    // SP moved down by an immediate: later stores through SP reach lower.
    {"sub sp, #16", {0xb084}, false, false, 16, false, false},
    {"add sp, #16", {0xb004}, false, false, 0, false, false},
    // SP from a register: stores through it may go anywhere.
    {"mov sp, r0", {0x4685}, false, true, 0, false, false},
    {"msr primask, r0", {0xf380, 0x8810}, false, false, 0, false, true},
    {"cpsid i", {0xb672}, false, false, 0, false, true},
    // A block: the effects of its instructions together.
    {"push {r4, lr}; sub sp, #16; str r0, [sp, #4]", {0xb510, 0xb084, 0x9001}, true, false, 24, false, false},
};

TEST(BlockEffects, StoresStackMovesAndRegisterFiles) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.code);
    const emu::BlockCost b = cost_of(c.halfwords);
    EXPECT_EQ(b.stores, c.stores);
    EXPECT_EQ(b.stores_off_stack, c.stores_off_stack);
    EXPECT_EQ(b.push_bytes, c.push_bytes);
    EXPECT_EQ(b.floating_point, c.floating_point);
    EXPECT_EQ(b.special, c.special);
  }
}

TEST(BlockEffects, StoreWithWritebackThroughSpCountsAsAPushOrAnywhere) {
  // str r0, [sp, #-4]! moves SP down by 4 and stores there: either as a
  // push of 4 bytes or as a store that may land anywhere.
  const emu::BlockCost b = cost_of({0xf84d, 0x0d04});
  EXPECT_TRUE(b.stores);
  EXPECT_TRUE(b.stores_off_stack || b.push_bytes >= 4);
}

TEST(BlockEffects, UndecodableHalfwordsMayDoAnything) {
  // Halfwords Capstone does not decode as a Thumb instruction.
  const emu::BlockCost b = cost_of({0xffff, 0xffff});
  EXPECT_TRUE(b.stores);
  EXPECT_TRUE(b.stores_off_stack);
  EXPECT_TRUE(b.floating_point);
  EXPECT_TRUE(b.special);
}

}  // namespace block_effects_test
