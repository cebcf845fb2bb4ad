// How many iterations of a loop keep its path: LoopBody::iterations_on_path
// against iterating the compares one by one, for counting up and down,
// signed and unsigned bounds, equality, and counters that wrap around. And
// the plain interpreter against the affine one on the same decoded blocks
// of a test image, and on calls and device loads, which only it follows.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "cortex_m4.h"
#include "elf_image.h"
#include "emu_test_support.h"
#include "loop_body.h"
#include "memory_map.h"

namespace loop_body_test {

using emu::Affine;
using emu::PathCondition;

// The condition on x and y as the compare of two 32-bit values means it.
bool holds(int cc, uint32_t x, uint32_t y) {
  const int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
  switch (cc) {
    case ARM_CC_EQ: return x == y;
    case ARM_CC_NE: return x != y;
    case ARM_CC_HS: return x >= y;
    case ARM_CC_LO: return x < y;
    case ARM_CC_HI: return x > y;
    case ARM_CC_LS: return x <= y;
    case ARM_CC_GE: return sx >= sy;
    case ARM_CC_LT: return sx < sy;
    case ARM_CC_GT: return sx > sy;
    case ARM_CC_LE: return sx <= sy;
    default: ADD_FAILURE() << "condition " << cc; return false;
  }
}

// Iterations from k = 0 on with the outcome seen at k = 0, up to `limit`.
uint64_t one_by_one(const PathCondition& c, uint64_t limit) {
  uint64_t k = 0;
  while (k < limit && holds(c.cc, c.x.at(k), c.y.at(k)) == c.taken) ++k;
  return k;
}

struct Case {
  const char* name;
  Affine x, y;
  int cc;
  bool taken;
  bool exact;  // no wrap-around before the outcome changes: the bound is the whole run
};

TEST(LoopBody, IterationsOnPathAgainstOneByOne) {
  constexpr uint64_t kLimit = 200'000;
  const Case cases[] = {
      {"count up to a signed bound", {0, 1}, {13050, 0}, ARM_CC_LT, true, true},
      {"count up, loop exits on GE", {0, 1}, {13050, 0}, ARM_CC_GE, false, true},
      {"count down by 3 to zero, unsigned", {30000, 0xFFFFFFFDu}, {0, 0}, ARM_CC_HI, true, true},
      // Steps over zero and wraps around (the loop goes on): the bound stops
      // at the wrap.
      {"count down by 3 past zero, unsigned", {30001, 0xFFFFFFFDu}, {0, 0}, ARM_CC_HI, true, false},
      {"count down to zero, NE", {5000, 0xFFFFFFFFu}, {0, 0}, ARM_CC_NE, true, true},
      {"steps of 7 that miss the bound, NE", {0, 7}, {1000, 0}, ARM_CC_NE, true, true},
      {"equal at the start", {5, 1}, {5, 0}, ARM_CC_EQ, true, true},
      {"both sides moving", {0, 3}, {9000, 1}, ARM_CC_LE, true, true},
      {"unsigned bound above 2^31", {0x7FFFFF00u, 1}, {0x80000100u, 0}, ARM_CC_LO, true, true},
      {"signed counter near the top", {0x7FFFFFF0u, 1}, {0x80000000u, 0}, ARM_CC_GT, true, true},
      {"unsigned counter wrapping", {0xFFFFFF00u, 1}, {0x10u, 0}, ARM_CC_HI, true, true},
      {"a constant compare", {1, 0}, {2, 0}, ARM_CC_LT, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathCondition cond{c.x, c.y, c.cc, c.taken};
    const uint64_t bound = emu::LoopBody::iterations_on_path({cond}, kLimit);
    const uint64_t actual = one_by_one(cond, kLimit);
    // Never past an iteration that leaves the path.
    EXPECT_LE(bound, actual);
    if (c.exact) {
      EXPECT_EQ(bound, actual);
    }
  }
}

TEST(LoopBody, IterationsOnPathTakesTheFirstConditionToChange) {
  const PathCondition up{{0, 1}, {100, 0}, ARM_CC_LT, true};
  const PathCondition down{{40, 0xFFFFFFFFu}, {0, 0}, ARM_CC_NE, true};
  EXPECT_EQ(emu::LoopBody::iterations_on_path({up, down}, 1000), 40u);
  EXPECT_EQ(emu::LoopBody::iterations_on_path({up, down}, 7), 7u);
  // An outcome that already differs at k = 0: none.
  const PathCondition wrong{{0, 1}, {100, 0}, ARM_CC_LT, false};
  EXPECT_EQ(emu::LoopBody::iterations_on_path({up, wrong}, 1000), 0u);
}

// The emu_loops image's flash in a memory map of its own, never run: its
// paths are executed on values the tests choose.
struct Image {
  std::unique_ptr<elf::ElfImage> elf;
  std::unique_ptr<emu::Cpu> cpu;
  std::unique_ptr<emu::MemoryMap> memory;
  uint32_t at(const char* name) const { return elf->address_of(name).value_or(1) & ~1u; }
};

std::unique_ptr<Image> loops_image() {
  const emu_test::fs::path p = emu_test::test_image("emu_loops");
  if (!emu_test::fs::exists(p)) return nullptr;
  auto i = std::make_unique<Image>();
  i->elf = std::make_unique<elf::ElfImage>(elf::ElfImage::load(p.string()));
  i->cpu = std::make_unique<emu::Cpu>();
  i->memory = std::make_unique<emu::MemoryMap>(*i->cpu, *i->elf, 0);
  return i;
}

// Arithmetic, shifts by 1 to 32 with their carries, logic, compares, a
// literal and a RAM load, CBZ and conditional branches either way: from
// random states, both interpreters agree on whether the iteration keeps
// to the path and, when it does, on every register and flag.
TEST(LoopBody, PlainRunAgreesWithTheAffineOne) {
  const std::unique_ptr<Image> img = loops_image();
  if (!img) GTEST_SKIP() << "test image emu_loops not built (build the firmware preset first)";
  // Each block but the last ends before the fall-through NOP the path
  // does not take.
  const uint32_t starts[] = {img->at("plain_path"),   img->at("plain_path_2"), img->at("plain_path_3"),
                             img->at("plain_path_4"), img->at("plain_path_5"), img->at("plain_path_end") + 4};
  std::vector<std::pair<uint32_t, uint32_t>> path;
  for (size_t i = 0; i + 1 < std::size(starts); ++i)
    path.emplace_back(starts[i], starts[i + 1] - starts[i] - (i + 2 < std::size(starts) ? 2 : 0));
  emu::LoopBody body;
  std::string why;
  ASSERT_TRUE(body.decode(path, *img->memory, why)) << why;
  const uint32_t word = img->elf->address_of("plain_word").value_or(0);
  ASSERT_TRUE(emu::MemoryMap::in_ram(word, 4));

  std::mt19937 random(12345);
  int kept = 0, left = 0;
  for (int n = 0; n < 4000; ++n) {
    const uint32_t ram_value = n % 3 == 0 ? 0x7FFFFFF0u : static_cast<uint32_t>(random());
    std::memcpy(img->memory->ram_at(word), &ram_value, 4);
    std::array<uint32_t, emu::kLoopRegs> regs{};
    for (uint32_t& r : regs) r = random();
    // Small values and equal operands make the branches go both ways.
    if (n % 2) regs[1] = regs[2] = random() % 4;
    if (n % 5 == 0) regs[1] = 0;
    const uint32_t flags = random() & emu::kFlagsNzcv;

    emu::IterationState in;
    for (int i = 0; i < emu::kLoopRegs; ++i) in.regs[i] = {regs[i], 0, true};
    in.flags = flags;
    const emu::IterationResult affine = body.run(in, *img->memory);
    std::array<uint32_t, emu::kLoopRegs> plain = regs;
    uint32_t plain_flags = flags;
    const bool ran = body.run_plain(plain, plain_flags, *img->memory, nullptr);
    ASSERT_EQ(ran, affine.ok) << "state " << n << ": " << affine.why;
    if (!ran) {
      EXPECT_TRUE(affine.left_path) << affine.why;
      ++left;
      continue;
    }
    ++kept;
    ASSERT_TRUE(affine.flags_known);
    for (int i = 0; i < emu::kLoopRegs; ++i)
      ASSERT_EQ(plain[i], affine.out.regs[i].base) << "r" << i << ", state " << n;
    ASSERT_EQ(plain_flags, affine.out.flags & emu::kFlagsNzcv) << "state " << n;
  }
  EXPECT_GT(kept, 100);
  EXPECT_GT(left, 100);
  // Read before written: r1 and r2 (r7 is ANDed with r1 first).
  EXPECT_EQ(body.live_in(), (1u << 1) | (1u << 2) | (1u << 7));
}

// A call returns where its BL left LR; a BX elsewhere, or to an address
// without the Thumb bit, leaves the path; a device register loads the given
// value and nothing without one; the affine interpreter refuses calls.
TEST(LoopBody, PlainRunFollowsCallsAndTheDeviceRegister) {
  const std::unique_ptr<Image> img = loops_image();
  if (!img) GTEST_SKIP() << "test image emu_loops not built (build the firmware preset first)";
  const uint32_t call = img->at("plain_call"), back = img->at("plain_call_return"), leaf = img->at("plain_leaf");
  const std::vector<std::pair<uint32_t, uint32_t>> path = {{call, back - call}, {leaf, 4}, {back, 4}};
  emu::LoopBody body;
  std::string why;
  EXPECT_FALSE(body.decode(path, *img->memory, why)) << "calls decoded without being asked for";
  ASSERT_TRUE(body.decode(path, *img->memory, why, true)) << why;
  EXPECT_EQ(body.written(), (1u << 0) | (1u << 2) | (1u << 14));
  EXPECT_EQ(body.live_in(), 1u << 1);

  constexpr uint32_t kSr1 = 0x40005414u;
  const emu::DeviceRead device{kSr1, 0x0081u};
  std::array<uint32_t, emu::kLoopRegs> regs{};
  regs[1] = kSr1;
  uint32_t flags = 0;
  ASSERT_TRUE(body.run_plain(regs, flags, *img->memory, &device));
  EXPECT_EQ(regs[0], 3u);
  EXPECT_EQ(regs[2], 0x0081u);
  EXPECT_EQ(regs[14], back | 1u);

  struct Case {
    const char* name;
    uint32_t r1;
    bool with_device;
  };
  for (const Case c : {Case{"no device value given", kSr1, false}, Case{"another device register", kSr1 + 4, true},
                       Case{"a register outside SRAM, flash and the device", 0x60000000u, true}}) {
    std::array<uint32_t, emu::kLoopRegs> r{};
    r[1] = c.r1;
    uint32_t f = 0;
    EXPECT_FALSE(body.run_plain(r, f, *img->memory, c.with_device ? &device : nullptr)) << c.name;
  }
  emu::IterationState in;
  in.regs[1] = {kSr1, 0, true};
  EXPECT_FALSE(body.run(in, *img->memory).ok);
}

}  // namespace loop_body_test
