// The watched calls on test images of our own (tests/emu/target): the
// profile's counts around exceptions, and the call records a long run
// keeps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"

namespace symbol_watches_test {

using namespace emu_test;

struct Loaded {
  std::unique_ptr<elf::ElfImage> image;
  std::unique_ptr<sim::Board> board;
  std::unique_ptr<emu::Emulator> emu;
};

// Runs a test image from reset for at most `max_instructions`; no image
// when it is not built.
std::unique_ptr<Loaded> run_image(const std::string& name, emu::EmuOptions o, uint64_t max_instructions,
                                  uint64_t lines = 0) {
  const fs::path p = test_image(name);
  if (!fs::exists(p)) return nullptr;
  auto l = std::make_unique<Loaded>();
  l->image = std::make_unique<elf::ElfImage>(elf::ElfImage::load(p.string()));
  l->board = std::make_unique<sim::Board>(sim::BoardOptions{});
  if (lines) l->board->set_line_limit(lines);
  o.max_instructions = max_instructions;
  l->emu = std::make_unique<emu::Emulator>(*l->image, *l->board, o);
  l->emu->run();
  return l;
}

// A handler's call ends at its exception return (its LR is EXC_RETURN, not
// an address); a call in thread mode leaves out the handlers that preempt
// it, so the recurrence costs the same with ticks and with them masked.
TEST(SymbolWatches, ProfileClosesHandlerCallsAtExceptionReturn) {
  emu::EmuOptions o;
  // SysTick_Handler named twice is counted once.
  o.profile = {"SysTick_Handler", "recurrence", "HardFault_Handler", "SysTick_Handler"};
  const std::unique_ptr<Loaded> l = run_image("emu_exceptions", o, 5'000'000);
  if (!l) GTEST_SKIP() << "test image emu_exceptions not built (build the firmware preset first)";
  uint32_t ticks = 0;  // emu_result.ticks
  ASSERT_TRUE(l->emu->read_memory(*l->image->address_of("emu_result") + 4, &ticks, sizeof ticks));
  ASSERT_GE(ticks, 10u);

  const std::vector<emu::ProfileEntry> prof = l->emu->profile();
  ASSERT_EQ(prof.size(), 3u);
  const emu::ProfileEntry& tick = prof[0];
  EXPECT_EQ(tick.calls, ticks);
  EXPECT_EQ(tick.closed, ticks);
  EXPECT_GT(tick.min_per_call, 5u);
  EXPECT_LT(tick.max_per_call, 100u);
  EXPECT_EQ(tick.min_per_call, tick.max_per_call) << "the handler has one path";
  EXPECT_EQ(tick.instructions, tick.calls * tick.min_per_call);

  const emu::ProfileEntry& recurrence = prof[1];
  EXPECT_EQ(recurrence.calls, 2u);
  EXPECT_EQ(recurrence.closed, 2u);
  EXPECT_GT(recurrence.min_per_call, 3000u * 8);
  EXPECT_EQ(recurrence.min_per_call, recurrence.max_per_call) << "handler instructions counted in a thread call";

  // Entered once, still running where the run parked.
  const emu::ProfileEntry& fault = prof[2];
  EXPECT_EQ(fault.calls, 1u);
  EXPECT_EQ(fault.closed, 0u);
  EXPECT_GT(fault.instructions, 0u);
}

// Every console line is a _write call: a run keeps their records only when
// asked to, so that its memory does not grow with its length.
TEST(SymbolWatches, CallRecordsKeptOnlyWhenAsked) {
  constexpr uint64_t kLines = 19;
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    emu::EmuOptions o;
    o.keep_call_records = keep;
    const std::unique_ptr<Loaded> l = run_image("emu_console", o, 0, kLines);
    if (!l) GTEST_SKIP() << "test image emu_console not built (build the firmware preset first)";
    ASSERT_EQ(l->board->console_lines(), kLines);
    size_t writes = 0, running = 0;
    for (const emu::CallRecord& r : l->emu->calls()) {
      writes += r.name == "_write" && r.result;
      running += !r.result;
    }
    if (keep) {
      EXPECT_GE(writes, kLines - 1);
    } else {
      EXPECT_EQ(writes, 0u);
      EXPECT_LE(l->emu->calls().size(), 1u) << "only the call running at the stop";
      EXPECT_EQ(running, l->emu->calls().size());
    }
  }
}

}  // namespace symbol_watches_test
