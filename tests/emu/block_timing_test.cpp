// Block timing charges every block what its own entry says, however the
// block was found: runs of block starts against the cost of each block
// worked out afresh, across a block translated again with another size
// and a change of FLASH ACR's wait states.
#include "block_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emu_test_support.h"
#include "sim/power.h"

namespace block_timing_test {

using namespace emu_test;

struct Start {
  uint32_t offset;  // from the reset handler
  uint32_t size;
};

class BlockTimingRuns : public ::testing::Test {
 protected:
  BlockTimingRuns()
      : image_(elf::ElfImage::load(firmware_image().string())),
        memory_(cpu_, image_, 0),
        start_(image_.reset_vector() & ~1u) {}

  // The cycles and instructions of the starts, each block charged with
  // the one after it known, from a timing that has seen none of them.
  std::pair<uint64_t, uint64_t> expected(const std::vector<Start>& starts) {
    emu::BlockTiming fresh(cpu_, memory_, board_, 0);
    uint64_t cycles = 0, instructions = 0;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      cycles += fresh.block_cycles(at(starts[i]), starts[i].size, at(starts[i + 1]));
      instructions += fresh.block_instructions(at(starts[i]), starts[i].size);
    }
    return {cycles, instructions};
  }
  // The same starts on `timing`, the last one dropped.
  static std::pair<uint64_t, uint64_t> run(emu::BlockTiming& timing, const std::vector<Start>& starts, uint32_t base) {
    const uint64_t c = timing.cycles(), n = timing.instructions();
    for (const Start& s : starts) timing.start_block(base + s.offset, s.size, false);
    timing.drop_held();
    return {timing.cycles() - c, timing.instructions() - n};
  }
  uint32_t at(const Start& s) const { return start_ + s.offset; }
  void write_acr(uint32_t acr) { board_.write(sim::Flash::kBase + sim::Flash::ACR, acr, 4); }

  emu::Cpu cpu_;
  const elf::ElfImage image_;
  emu::MemoryMap memory_;
  sim::Board board_;
  const uint32_t start_;
};

// The reset handler's first bytes as blocks of several sizes, again and
// again: a block of one size must never be charged as one of another.
TEST_F(BlockTimingRuns, ASizeChangeChargesTheNewSize) {
  const std::vector<std::vector<Start>> runs = {
      {{0, 4}, {0, 4}, {0, 12}, {0, 12}, {0, 4}, {0, 4}},
      {{0, 4}, {0, 12}, {0, 4}, {0, 12}, {0, 4}},
      {{0, 12}, {12, 8}, {0, 12}, {12, 2}, {0, 12}, {12, 8}, {0, 4}},
  };
  ASSERT_NE(expected({{0, 4}, {0, 4}}), expected({{0, 12}, {0, 4}}));  // the sizes cost differently
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    emu::BlockTiming timing(cpu_, memory_, board_, 0);
    EXPECT_EQ(run(timing, runs[i], start_), expected(runs[i]));
    EXPECT_EQ(run(timing, runs[i], start_), expected(runs[i]));  // every block seen before
  }
}

// Notes belong to a block of one size: once it is translated again with
// another (however that is seen), neither the new size nor the old one on
// its return has them.
TEST_F(BlockTimingRuns, NotesGoWithTheSizeTheyWereSetFor) {
  emu::BlockTiming timing(cpu_, memory_, board_, 0);
  EXPECT_EQ(timing.start_block(start_, 4, false), 0u);
  timing.set_notes(start_, 4, 5);
  EXPECT_EQ(timing.start_block(start_, 4, false), 5u);
  EXPECT_EQ(timing.start_block(start_ + 4, 8, false), 0u);
  EXPECT_EQ(timing.start_block(start_, 4, false), 5u);
  EXPECT_EQ(timing.start_block(start_, 12, false), 0u);
  EXPECT_EQ(timing.start_block(start_, 4, false), 0u);
  timing.set_notes(start_, 4, 9);
  EXPECT_EQ(timing.start_block(start_, 4, false), 9u);
  // Another size seen at the boot alias, or by a look at the cost alone.
  const uint32_t alias = start_ - emu::kFlashBase;
  EXPECT_EQ(timing.start_block(alias, 12, false), 0u);
  EXPECT_EQ(timing.start_block(start_, 4, false), 0u);
  timing.set_notes(start_, 4, 9);
  EXPECT_EQ(timing.start_block(start_, 4, false), 9u);
  EXPECT_EQ(timing.block_instructions(start_, 12), timing.block_instructions(alias, 12));
  EXPECT_EQ(timing.start_block(start_, 4, false), 0u);
}

// Blocks seen with no wait states cost FLASH ACR's new ones once it has
// been read again.
TEST_F(BlockTimingRuns, WaitStatesFollowFlashAcr) {
  const std::vector<Start> loop = {{0, 32}, {32, 16}, {0, 32}, {32, 16}, {0, 32}};
  const struct {
    uint32_t acr;
    const char* what;
  } cases[] = {
      {0x005, "five wait states, no prefetch, no caches"},
      {0x105, "and the prefetch"},
      {0x705, "and both caches"},
      {0x000, "back to none"},
  };
  write_acr(0);
  const auto none = expected(loop);
  emu::BlockTiming timing(cpu_, memory_, board_, 0);
  EXPECT_EQ(run(timing, loop, start_), none);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    write_acr(k.acr);
    timing.flash_changed();
    const auto now = expected(loop);
    if (k.acr == 0x005) {
      EXPECT_GT(now.first, none.first);  // the wait states show
    }
    EXPECT_EQ(run(timing, loop, start_), now);
  }
}

// The boot alias at 0 and flash at its own address are the same code.
TEST_F(BlockTimingRuns, TheBootAliasCostsWhatFlashCosts) {
  const std::vector<Start> blocks = {{0, 12}, {12, 8}, {0, 12}, {12, 8}};
  emu::BlockTiming timing(cpu_, memory_, board_, 0);
  const auto in_flash = run(timing, blocks, start_);
  EXPECT_EQ(in_flash, expected(blocks));
  EXPECT_EQ(run(timing, blocks, start_ - emu::kFlashBase).second, in_flash.second);
  EXPECT_EQ(run(timing, blocks, start_), in_flash);
}

}  // namespace block_timing_test
