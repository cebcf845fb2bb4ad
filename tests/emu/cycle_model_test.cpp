// The Cortex-M4 cycle counts of a few known blocks, assembled for the
// Cortex-M4 (arm-none-eabi-as) and given here as their halfwords.
#include "cycle_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cycle_model_test {

struct BlockCase {
  std::string name;
  std::vector<uint16_t> halfwords;
  uint32_t instructions;
  uint32_t cycles;        // zero wait states, the last branch not taken
  uint32_t taken_cycles;  // with the refill of the branch taken to `target`
  uint16_t target_first;  // the target's first halfword
};

std::vector<uint8_t> bytes_of(const std::vector<uint16_t>& hw) {
  std::vector<uint8_t> b(hw.size() * 2);
  std::memcpy(b.data(), hw.data(), b.size());
  return b;
}

const BlockCase kBlocks[] = {
    // ldr r3,[r0]; ldr r4,[r0,#4]; str r3,[r1]; str r4,[r1,#4];
    // adds r0,#8; adds r1,#8; subs r2,#1; bne back: the second load
    // pipelines behind the first, stores with an immediate offset take one
    // cycle, the loop's branch refills the pipeline when taken.
    {"load/store loop", {0x6803, 0x6844, 0x600b, 0x604c, 0x3008, 0x3108, 0x3a01, 0xd1f7}, 8, 9, 10, 0x6803},
    // ldr r3,[r0]; ldr r0,[r3] (address from the load before: no
    // pipelining); adds r1,#4; ldr r2,[r1] (address just computed: a
    // stall); str r2,[r0,r1] (pipelined behind the load); ldr r3,[r0]
    // (nothing pipelines after a register-offset store); b back.
    {"dependent loads", {0x6803, 0x6818, 0x3104, 0x680a, 0x5042, 0x6803, 0xe7f8}, 7, 12, 13, 0x6803},
    // push {r4,r5,r6,lr}; pop {r4,r5,r6,pc}: 1 + N each, and the return's
    // refill without early speculation.
    {"push/pop pair", {0xb570, 0xbd70}, 2, 10, 12, 0x4770},
    // vldr s0,[r0]; vldr s1,[r0,#4]; vdiv.f32 s2,s0,s1; vmul.f32 s3,s2,s2;
    // vmla.f32 s3,s0,s1; vcmp.f32 s3,#0; vmrs APSR_nzcv,fpscr;
    // vpush {s16-s17}; vpop {s16-s17}; bx lr
    {"floating point with a divide",
     {0xed90, 0x0a00, 0xedd0, 0x0a01, 0xee80, 0x1a20, 0xee61, 0x1a01, 0xee40, 0x1a20, 0xeef5, 0x1a40, 0xeef1, 0xfa10,
      0xed2d, 0x8a02, 0xecbd, 0x8a02, 0x4770},
     10,
     31,
     33,
     0x4770},
    // the same bx lr returning to a 32-bit instruction that straddles a word
    {"return to a straddling 32-bit instruction", {0x4770}, 1, 1, 4, 0xf000},
};

TEST(CycleModel, KnownBlocks) {
  emu::CycleModel model;
  const emu::FlashTiming zero_wait{};
  for (const BlockCase& b : kBlocks) {
    SCOPED_TRACE(b.name);
    const std::vector<uint8_t> code = bytes_of(b.halfwords);
    const emu::BlockCost c = model.block_cost(code.data(), code.size(), 0x08000100u);
    EXPECT_EQ(c.instructions, b.instructions);
    EXPECT_EQ(c.cycles, b.cycles);
    EXPECT_TRUE(c.ends_in_branch);
    const uint32_t target = b.target_first == 0xf000 ? 0x08000202u : 0x08000200u;
    EXPECT_EQ(c.cycles + emu::CycleModel::taken_refill(c, target, b.target_first, true, zero_wait), b.taken_cycles);
  }
}

TEST(CycleModel, ConditionalAndIndirectExits) {
  emu::CycleModel model;
  const struct {
    std::vector<uint16_t> hw;
    bool conditional, indirect;
  } cases[] = {
      {{0xd1f7}, true, false},          // bne
      {{0xe7f8}, false, false},         // b
      {{0xbd70}, false, true},          // pop {..., pc}
      {{0x4770}, false, true},          // bx lr
      {{0xb100}, true, false},          // cbz r0, +4
      {{0xe8df, 0xf000}, false, true},  // tbb [pc, r0]
  };
  for (const auto& k : cases) {
    const std::vector<uint8_t> code = bytes_of(k.hw);
    const emu::BlockCost c = model.block_cost(code.data(), code.size(), 0x08000000u);
    SCOPED_TRACE(k.hw[0]);
    EXPECT_TRUE(c.ends_in_branch);
    EXPECT_EQ(c.conditional_exit, k.conditional);
    EXPECT_EQ(c.indirect_exit, k.indirect);
  }
  // A block that ends without a branch (split by the engine) has no exit.
  const std::vector<uint8_t> nops = bytes_of({0xbf00, 0xbf00});
  EXPECT_FALSE(model.block_cost(nops.data(), nops.size(), 0x08000000u).ends_in_branch);
}

// ldr r0,[pc,#20]; nine nops; bx lr at 0x08000048: a literal load and one
// sequential crossing into the next 16-byte flash line.
TEST(CycleModel, FlashWaitStatesFromAcr) {
  emu::CycleModel model;
  const std::vector<uint8_t> code =
      bytes_of({0x4805, 0xbf00, 0xbf00, 0xbf00, 0xbf00, 0xbf00, 0xbf00, 0xbf00, 0xbf00, 0xbf00, 0x4770});
  const emu::BlockCost c = model.block_cost(code.data(), code.size(), 0x08000048u);
  EXPECT_EQ(c.cycles, 12u);
  EXPECT_EQ(c.line_crossings, 1u);
  EXPECT_EQ(c.literal_loads, 1u);
  const struct {
    uint32_t acr;
    uint32_t block_waits;
    uint32_t refill;  // bx lr to a 16-bit instruction in flash
  } cases[] = {
      {0x000, 0, 2},  // reset: no wait states
      {0x002, 4, 4},  // two wait states, no prefetch, no caches
      {0x102, 2, 4},  // prefetch: sequential lines are ready; literal and branch target are not
      {0x302, 2, 2},  // instruction cache: fetches hit
      {0x702, 0, 2},  // and the data cache: HAL_Init's setting
      {0x502, 0, 4},  // data cache and prefetch without the instruction cache
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.acr);
    const emu::FlashTiming f = emu::FlashTiming::from_acr(k.acr);
    EXPECT_EQ(emu::CycleModel::flash_wait_cycles(c, f), k.block_waits);
    EXPECT_EQ(emu::CycleModel::taken_refill(c, 0x08000200u, 0xbf00, true, f), k.refill);
  }
}

}  // namespace cycle_model_test
