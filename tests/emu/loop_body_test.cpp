// How many iterations of a loop keep its path: LoopBody::iterations_on_path
// against iterating the compares one by one, for counting up and down,
// signed and unsigned bounds, equality, and counters that wrap around.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "loop_body.h"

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

}  // namespace loop_body_test
