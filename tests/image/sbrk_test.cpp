// _sbrk's rules, checked on the host: Core/Src/sysmem.cpp is compiled
// here with its linker-script symbols renamed (see CMakeLists.txt) to
// symbols this test defines over a stand-in RAM region laid out like the
// board's: the heap from `_end`, the limit _Min_Stack_Size (0x400) below
// `_estack`.
//
// The break lives in sysmem's private static, so every scenario runs in a
// process of its own and starts from the very first call: the test program
// runs itself with --scenario <name>.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

extern "C" void* _sbrk(std::ptrdiff_t incr);

// Stand-in RAM: 96 KiB like the board's. The heap starts at the same
// offset as on the board (0x1300), and the top 0x400 bytes are the stack.
constexpr std::size_t ram_size = 0x18000;
constexpr std::size_t heap_offset = 0x1300;
constexpr std::size_t stack_reserve = 0x400;
constexpr std::size_t heap_limit = ram_size - stack_reserve;  // 0x17C00

extern "C" {
alignas(8) std::uint8_t sbrk_test_ram[ram_size];
}
// The linker-script symbols: start of the heap, end of RAM, and the stack
// reservation, whose address is its value.
asm(".globl sbrk_test_heap_start\n"
    ".set sbrk_test_heap_start, sbrk_test_ram + 0x1300\n"
    ".globl sbrk_test_ram_end\n"
    ".set sbrk_test_ram_end, sbrk_test_ram + 0x18000\n"
    ".globl sbrk_test_min_stack_size\n"
    ".set sbrk_test_min_stack_size, 0x400\n");

namespace {

void* const failed = reinterpret_cast<void*>(~std::uintptr_t{0});

// One call: the increment, then either the offset of the returned pointer
// in the stand-in RAM or failure (-1 with ENOMEM).
struct Step {
  std::ptrdiff_t incr;
  bool ok;
  std::size_t returned;  // offset in sbrk_test_ram when ok
};

Step grow(std::ptrdiff_t incr, std::size_t returned) { return {incr, true, returned}; }
Step refuse(std::ptrdiff_t incr) { return {incr, false, 0}; }

// Runs the steps in order from a fresh break; returns "" or the first
// mismatch.
std::string run_steps(const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    errno = 0;
    void* got = _sbrk(s.incr);
    const std::string where = "step " + std::to_string(i) + " (incr " + std::to_string(s.incr) + "): ";
    if (!s.ok) {
      if (got != failed) {
        return where + "expected failure, got a pointer";
      }
      if (errno != ENOMEM) {
        return where + "expected errno ENOMEM, got " + std::to_string(errno);
      }
      continue;
    }
    if (got == failed) {
      return where + "expected success, got failure";
    }
    void* want = sbrk_test_ram + s.returned;
    if (got != want) {
      const auto offset = reinterpret_cast<std::intptr_t>(got) - reinterpret_cast<std::intptr_t>(sbrk_test_ram);
      return where + "returned offset " + std::to_string(offset) + ", expected " + std::to_string(s.returned);
    }
  }
  return "";
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

constexpr auto room = static_cast<std::ptrdiff_t>(heap_limit - heap_offset);

const std::vector<Scenario> kScenarios = {
    // The allocator's first call asks for the break: the heap start.
    Scenario{"FirstCallWithZeroReturnsEnd", {grow(0, heap_offset), grow(0, heap_offset)}},
    // Growing returns the previous break; a later 0 the current one.
    Scenario{"GrowthReturnsPreviousBreak",
             {grow(0, heap_offset), grow(436, heap_offset), grow(1032, heap_offset + 436),
              grow(0, heap_offset + 436 + 1032)}},
    // A first call may also grow right away.
    Scenario{"FirstCallMayGrow", {grow(1024, heap_offset), grow(0, heap_offset + 1024)}},
    // A request ending exactly at the limit succeeds; the heap is then
    // full and even one byte more fails, leaving the break.
    Scenario{"RequestEndingAtLimitSucceeds",
             {grow(0, heap_offset), grow(room, heap_offset), grow(0, heap_limit), refuse(1), grow(0, heap_limit)}},
    // One byte past the limit fails with ENOMEM and moves nothing.
    Scenario{
        "OneBytePastLimitFails",
        {grow(0, heap_offset), refuse(room + 1), grow(0, heap_offset), grow(room, heap_offset), grow(0, heap_limit)}},
    Scenario{
        "OneBytePastLimitFailsAfterGrowth",
        {grow(100, heap_offset), refuse(room - 100 + 1), grow(room - 100, heap_offset + 100), grow(0, heap_limit)}},
    // Requests whose end would wrap around the address space fail.
    Scenario{"HugeRequestFails",
             {refuse(PTRDIFF_MAX), grow(0, heap_offset), refuse(PTRDIFF_MAX - 16), grow(0, heap_offset)}},
    // Giving memory back works down to the heap start, never below.
    Scenario{"ShrinkingStopsAtHeapStart",
             {grow(64, heap_offset), grow(-32, heap_offset + 64), grow(0, heap_offset + 32), refuse(-33),
              refuse(PTRDIFF_MIN), grow(-32, heap_offset + 32), grow(0, heap_offset)}},
};

constexpr const char* kScenarioOption = "--scenario";

// Runs the scenario in a process of its own (fresh sysmem state); its exit
// status and message say whether it held.
std::string run_isolated(const Scenario& scenario) {
  const test_support::Ran r = test_support::run_program("/proc/self/exe", {kScenarioOption, scenario.name});
  if (r.status < 0) {
    return "scenario crashed (signal " + std::to_string(r.signal) + "): " + r.err;
  }
  if (r.status != 0 && r.out.empty()) {
    return "scenario failed without a message: " + r.err;
  }
  return r.out;
}

class SbrkRules : public ::testing::TestWithParam<Scenario> {};

TEST_P(SbrkRules, Hold) { EXPECT_EQ(run_isolated(GetParam()), ""); }

INSTANTIATE_TEST_SUITE_P(Scenarios, SbrkRules, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace

// With --scenario <name>, runs that scenario alone and prints its first
// mismatch, if any; otherwise runs the tests.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kScenarioOption) {
    for (const Scenario& scenario : kScenarios) {
      if (scenario.name != std::string(argv[2])) continue;
      const std::string mismatch = run_steps(scenario.steps);
      std::fputs(mismatch.c_str(), stdout);
      return mismatch.empty() ? 0 : 1;
    }
    std::fprintf(stderr, "no scenario %s\n", argv[2]);
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
