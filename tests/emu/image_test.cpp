// The real firmware image on the emulated board: start-up, the console
// path, the error paths, and byte-identical transcripts against vibrane-sim.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"
#include "sim/i2c.h"
#include "text_pattern.h"

namespace image_test {

using namespace emu_test;

constexpr uint32_t kFill = 0xC3D2E1F0u;

bool have_image() { return fs::exists(firmware_image()); }
#define NEED_IMAGE()                                                                                                  \
  do {                                                                                                                \
    if (!have_image()) GTEST_SKIP() << "no firmware image at " << firmware_image() << " (build the firmware preset)"; \
  } while (0)

uint32_t sym(const elf::ElfImage& img, const char* name) {
  const auto a = img.address_of(name);
  if (!a) ADD_FAILURE() << "no symbol " << name;
  return a.value_or(0);
}

// One normal run of 13 lines, stopped on the way at main's entry.
struct NormalRun {
  std::unique_ptr<elf::ElfImage> image;
  std::unique_ptr<sim::Board> board;
  std::unique_ptr<emu::Emulator> emu;
  // At main's entry.
  bool data_copied = false, bss_cleared = false, orvo_untouched = false;
  uint32_t core_clock_at_main = 0;
  std::string startup_problem;
  emu::StopInfo stop;
};

NormalRun& normal_run() {
  static NormalRun r = [] {
    NormalRun n;
    n.image = std::make_unique<elf::ElfImage>(elf::ElfImage::load(firmware_image().string()));
    n.board = std::make_unique<sim::Board>(sim::BoardOptions{});
    n.board->set_line_limit(13);
    emu::EmuOptions o;
    o.ram_fill = kFill;
    o.break_at = {"main"};
    o.profile = {"orvo_anomalydetection_learn", "orvo_anomalydetection_detect"};
    o.keep_call_records = true;
    n.emu = std::make_unique<emu::Emulator>(*n.image, *n.board, o);
    const emu::StopInfo& first = n.emu->run();
    if (first.reason != emu::StopReason::Breakpoint) {
      n.startup_problem = "did not reach main: " + first.text;
      n.stop = first;
      return n;
    }
    const elf::ElfImage& img = *n.image;
    const uint32_t sdata = sym(img, "_sdata"), edata = sym(img, "_edata"), sidata = sym(img, "_sidata");
    const uint32_t sbss = sym(img, "_sbss"), ebss = sym(img, "_ebss");
    n.data_copied = edata > sdata;
    for (uint32_t a = sdata; a < edata; a += 4) n.data_copied &= n.emu->read_word(a) == img.word(sidata + (a - sdata));
    n.bss_cleared = ebss > sbss;
    for (uint32_t a = sbss; a < ebss; a += 4) n.bss_cleared &= n.emu->read_word(a) == 0;
    const elf::Symbol* orvo = img.find("detector_state");
    n.orvo_untouched = orvo && orvo->size >= 4 && orvo->address >= edata && orvo->address < sbss;
    if (orvo)
      for (uint32_t a = orvo->address; a + 4 <= orvo->address + orvo->size; a += 4)
        n.orvo_untouched &= n.emu->read_word(a) == kFill;
    n.core_clock_at_main = n.emu->read_word(sym(img, "SystemCoreClock"));
    n.stop = n.emu->run();
    return n;
  }();
  return r;
}

void check_start_up(const NormalRun& r) {
  ASSERT_EQ(r.startup_problem, "");
  EXPECT_TRUE(r.data_copied);
  EXPECT_TRUE(r.bss_cleared);
  EXPECT_TRUE(r.orvo_untouched) << ".orvo must hold the RAM contents from before reset";
  EXPECT_EQ(r.core_clock_at_main, 16000000u);
}

void check_fpu(const NormalRun& r) {
  EXPECT_FALSE(r.emu->fpu_violation()) << r.emu->fpu_violation().value_or("");
  ASSERT_TRUE(r.emu->cpacr_at_first_fp());
  EXPECT_EQ(*r.emu->cpacr_at_first_fp() & 0x00F00000u, 0x00F00000u);
}

void check_console(const NormalRun& r) {
  ASSERT_EQ(r.stop.reason, emu::StopReason::Limit) << r.stop.text;
  const auto& calls = r.emu->calls();
  size_t first_write = SIZE_MAX, fstat = SIZE_MAX, isatty = SIZE_MAX, buffer = SIZE_MAX;
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& c = calls[i];
    if (c.name == "_write" && first_write == SIZE_MAX) first_write = i;
    if (first_write != SIZE_MAX) continue;
    if (c.name == "_fstat" && c.args[0] == 1 && fstat == SIZE_MAX) fstat = i;
    if (c.name == "_isatty" && c.args[0] == 1 && isatty == SIZE_MAX) isatty = i;
    if (c.name == "_sbrk" && static_cast<int32_t>(c.args[0]) >= 1024 && buffer == SIZE_MAX) buffer = i;
  }
  ASSERT_NE(first_write, SIZE_MAX);
  ASSERT_NE(fstat, SIZE_MAX);
  ASSERT_NE(buffer, SIZE_MAX) << "no _sbrk of at least 1024 bytes before the first _write";
  ASSERT_NE(isatty, SIZE_MAX);
  EXPECT_LT(fstat, buffer);
  EXPECT_LT(buffer, isatty);
  ASSERT_TRUE(calls[fstat].result && calls[isatty].result);
  EXPECT_EQ(*calls[fstat].result, 0u);
  EXPECT_EQ(*calls[isatty].result, 1u);
  // The first _sbrk asks with 0 for the heap's start, _end.
  ASSERT_EQ(calls.front().name, "_sbrk");
  EXPECT_EQ(calls.front().args[0], 0u);
  ASSERT_TRUE(calls.front().result);
  EXPECT_EQ(*calls.front().result, sym(*r.image, "_end"));

  // Each console line reached _write in one piece; nothing allocated later.
  const std::vector<std::string> lines = lines_of(r.board->console());
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "Hello World !!!\r\n");
  std::vector<uint32_t> writes;
  for (size_t i = first_write; i < calls.size(); ++i) {
    EXPECT_NE(calls[i].name, "_sbrk") << "heap growth after the first console write";
    if (calls[i].name == "_write") {
      writes.push_back(calls[i].args[2]);
      // The run stops inside the last one, as its line leaves the wire.
      if (i + 1 < calls.size()) {
        ASSERT_TRUE(calls[i].result) << "call " << i;
        EXPECT_EQ(*calls[i].result, calls[i].args[2]);
      }
    }
  }
  ASSERT_EQ(writes.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(writes[i], lines[i].size()) << "line " << i;
  EXPECT_EQ(writes[0], 17u);
}

void check_profile(const NormalRun& r) {
  const auto prof = r.emu->profile();
  ASSERT_EQ(prof.size(), 2u);
  EXPECT_EQ(prof[0].calls, 10u);  // ten learning buffers
  EXPECT_EQ(prof[1].calls, 2u);   // two detection lines
  EXPECT_GT(prof[0].instructions, 0u);
  EXPECT_GT(prof[1].min_per_call, 0u);
  // Stack and heap: inside RAM, heap break above _end, stack above it.
  const uint32_t brk = r.emu->heap_break();
  EXPECT_GT(brk, sym(*r.image, "_end"));
  EXPECT_GT(r.emu->stack_low_water(), brk);
  EXPECT_LT(r.emu->stack_low_water(), 0x20018000u);
}

void check_transcript(const NormalRun& r) {
  if (std::string(VIBRANE_SIM).empty()) {
    std::fprintf(stderr, "skipping the transcript comparison: vibrane-sim is not built\n");
    return;
  }
  const Result s = run(VIBRANE_SIM, {"--lines", "13"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(r.board->console(), s.out);
}

// One run serves all of these (each test runs in a process of its own).
TEST(Image, NormalRunStartUpConsoleProfileAndTranscript) {
  NEED_IMAGE();
  const NormalRun& r = normal_run();
  {
    SCOPED_TRACE("start-up");
    check_start_up(r);
  }
  {
    SCOPED_TRACE("FPU enable");
    check_fpu(r);
  }
  {
    SCOPED_TRACE("console");
    check_console(r);
  }
  {
    SCOPED_TRACE("profile, stack, heap");
    check_profile(r);
  }
  {
    SCOPED_TRACE("transcript against vibrane-sim");
    check_transcript(r);
  }
}

struct Compare {
  const char* name;
  std::vector<std::string> args;
  bool needs_data;
  // The expectation is what orvo-replay --as-board prints from the same
  // recording (the samples the image stores at its sampling times), not
  // vibrane-sim, whose host-native pace differs from the image's.
  bool against_replay = false;
};

void PrintTo(const Compare& c, std::ostream* os) { *os << c.name; }

class Transcript : public ::testing::TestWithParam<Compare> {};

// Each case is a test of its own, so that CTest can run them side by side.
TEST_P(Transcript, SameConsoleBytesAsVibraneSim) {
  NEED_IMAGE();
  if (std::string(VIBRANE_SIM).empty()) GTEST_SKIP() << "vibrane-sim is not built";
  const Compare& c = GetParam();
  std::vector<std::string> args = c.args;
  if (c.needs_data) {
    const fs::path data = fs::path(VIBRANE_SHARED_DATA) / "uci-accelerometer-fan" / "accelerometer.csv";
    if (!fs::exists(data)) GTEST_SKIP() << "no recording at " << data << " (../shared/data is missing)";
    args.insert(args.begin(), {"--recording", data.string()});
  }
  std::vector<std::string> emu_args = args;
  emu_args.push_back(firmware_image().string());
  const Result e = run(VIBRANE_EMU, emu_args);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_FALSE(e.out.empty());
  if (!c.against_replay) {
    const Result s = run(VIBRANE_SIM, args);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(e.out, s.out);
    return;
  }
  // The replay's options: the recording's, without the run limit.
  std::vector<std::string> replay_args = {"--console", "--as-board"};
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--recording")
      replay_args.push_back(args[i + 1]);
    else if (args[i] != "--lines")
      replay_args.insert(replay_args.end(), {args[i], args[i + 1]});
  }
  const Result r = run(ORVO_REPLAY, replay_args);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.out.size(), e.out.size());
  EXPECT_EQ(e.out, r.out.substr(0, e.out.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Image, Transcript,
    ::testing::Values(Compare{"identity_mismatch", {"--who-am-i", "0x6b", "--lines", "2"}, false},
                      Compare{"signal_and_seed", {"--signal", "unbalanced", "--seed", "7", "--lines", "12"}, false},
                      Compare{"recording", {"--scale", "16384", "--columns", "x,y,z", "--lines", "13"}, true}),
    [](const ::testing::TestParamInfo<Compare>& i) { return std::string(i.param.name); });

TEST(Image, IdentityMismatchLine) {
  NEED_IMAGE();
  const Result r = run(VIBRANE_EMU, {"--who-am-i", "0x6b", "--lines", "1", firmware_image().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Error: who_am_i not recognized (6b)\r\n");
}

TEST(Image, ParkReportNamesTheStopAndExitsWithThree) {
  NEED_IMAGE();
  const Result r = run(VIBRANE_EMU, {"--fault", "pll-no-lock", "--seconds", "1", firmware_image().string()});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(test_support::Pattern("stopped in Error_Handler \\(pc 0x[0-9A-F]{8} Error_Handler").found_in(r.err))
      << r.err;
  EXPECT_NE(r.err.find("primask 00000001"), std::string::npos) << r.err;
  // Error_Handler was called: lr names the caller.
  EXPECT_TRUE(test_support::Pattern(" lr [0-9a-f]{8} \\(SystemClock_Config\\+0x[0-9a-f]+\\) ").found_in(r.err))
      << r.err;
  EXPECT_TRUE(r.out.empty());
}

// A C++ function in an anonymous namespace, as a stop names it.
TEST(Image, BreakInANamespacedFunctionIsReportedDemangled) {
  NEED_IMAGE();
  const elf::ElfImage img = elf::ElfImage::load(firmware_image().string());
  const std::string wait_sr1 =
      "(anonymous namespace)::wait_sr1(I2C_HandleTypeDef*, unsigned long, unsigned long, unsigned long, unsigned long)";
  // By the name the linker stores and by the name alone.
  for (const char* name : {"_ZN12_GLOBAL__N_18wait_sr1EP17I2C_HandleTypeDefmmmm", "wait_sr1"}) {
    SCOPED_TRACE(name);
    sim::Board board{sim::BoardOptions{}};
    emu::EmuOptions o;
    o.break_at = {name};
    emu::Emulator e(img, board, o);
    const emu::StopInfo& stop = e.run();
    ASSERT_EQ(stop.reason, emu::StopReason::Breakpoint) << stop.text;
    EXPECT_EQ(stop.where, wait_sr1);
    EXPECT_EQ(stop.text, "entered " + wait_sr1);
    // lr is the return address into the caller, named as well.
    const uint32_t lr = e.reg(UC_ARM_REG_LR);
    const std::string caller = img.describe(lr & ~1u);
    EXPECT_EQ(caller.rfind("(anonymous namespace)::", 0), 0u) << caller;
    char column[16];
    std::snprintf(column, sizeof column, "lr %08x (", lr);
    EXPECT_NE(e.registers_text().find(column + caller + ")"), std::string::npos) << e.registers_text();
  }
}

// The bus trace in the shared format, with the location of each access;
// the call trace with the shape each system call prints in.
TEST(Image, TracesOfBusAndCalls) {
  NEED_IMAGE();
  // Two lines: the run stops inside the second _write, after the first returned.
  const Result r = run(VIBRANE_EMU, {"--trace", "bus,calls", "--lines", "2", firmware_image().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Hello World !!!\r\n", 0), 0u) << r.out;
  const char* const expected[] = {
      // SystemInit grants CP10/CP11 full access: a 32-bit write.
      R"(^bus t=[0-9.]+ s: W SCB CPACR \[0xE000ED88\] 0x00F00000 pc=0x[0-9A-F]{8} \(SystemInit\+0x[0-9a-f]+\)$)",
      // Accesses from C++ functions name them demangled.
      R"(^bus t=[0-9.]+ s: R RCC CR \[0x40023800\] 0x[0-9A-F]{8} pc=0x[0-9A-F]{8} \(hal::wait_for_bits\(.*\)\+0x[0-9a-f]+\)$)",
      R"(^call t=[0-9.]+ s: _sbrk\(0\) = 0x2000[0-9A-F]{4}$)",
      R"(^call t=[0-9.]+ s: _fstat\(1\) = 0$)",
      R"(^call t=[0-9.]+ s: _isatty\(1\) = 1$)",
      R"(^call t=[0-9.]+ s: _write\(1, 0x2000[0-9A-F]{4}, 17\) = 17$)",
  };
  for (const char* pattern : expected)
    EXPECT_TRUE(test_support::Pattern(pattern, test_support::Pattern::Lines::Each).found_in(r.err)) << pattern;
}

// The firmware image on a board with one injected fault.
struct FaultedBoard {
  static sim::BoardOptions with_fault(const char* fault) {
    sim::BoardOptions bo;
    bo.faults.push_back(sim::parse_fault(fault));
    return bo;
  }
  explicit FaultedBoard(const char* fault)
      : img(elf::ElfImage::load(firmware_image().string())), board(with_fault(fault)) {}
  elf::ElfImage img;
  sim::Board board;
};

TEST(Image, PllNeverLockingEndsInErrorHandlerWithTheTickStopped) {
  NEED_IMAGE();
  FaultedBoard f("pll-no-lock");
  const elf::ElfImage& img = f.img;
  sim::Board& board = f.board;
  emu::EmuOptions o;
  o.park_grace_cycles = 200000;  // about 12 ticks at 16 MHz
  emu::Emulator e(img, board, o);
  const emu::StopInfo& stop = e.run();
  ASSERT_EQ(stop.reason, emu::StopReason::Park) << stop.text;
  EXPECT_EQ(stop.where.rfind("Error_Handler", 0), 0u) << stop.where;
  EXPECT_EQ(e.reg(UC_ARM_REG_PRIMASK) & 1u, 1u);
  // The counter went on wrapping, but no tick was taken once masked: the
  // HAL's tick equals the handler runs, and wraps outnumber them.
  const uint32_t ticks = e.read_word(sym(img, "uwTick"));
  EXPECT_EQ(ticks, e.exceptions_taken()[15]);
  EXPECT_GT(board.systick().wraps(), ticks + 5);
  EXPECT_TRUE(board.console().empty());
}

TEST(Image, I2cFaultKeepsTheFlowGoing) {
  NEED_IMAGE();
  FaultedBoard f("i2c-nack@transfer=5");
  sim::Board& board = f.board;
  board.set_line_limit(3);
  emu::Emulator e(f.img, board, {});
  const emu::StopInfo& stop = e.run();
  ASSERT_EQ(stop.reason, emu::StopReason::Limit) << stop.text;
  EXPECT_EQ(board.console(), "Hello World !!!\r\nLearning process (0)\r\nLearning process (1)\r\n");
  EXPECT_EQ(board.i2c1().failed_transfers(), 1u);
  EXPECT_TRUE(e.faults().empty());
}

}  // namespace image_test

namespace image_test {

// A normal start (clock switch, I2C and UART polls, one buffer); a bus that
// turns busy at a board time of its own, which no event announces; the
// identity error loop, whose HAL_Delay waits a second on the tick in RAM (a
// thousand SysTick interrupts into the poll) before its line; a bus held
// busy for 9 ms, whose end no event announces either (the BUSY wait must
// end at the same cycle). Each case runs the image twice, so each is a test
// of its own.
struct FastForwardCase {
  const char* name;
  const char* fault;  // or nullptr
  uint64_t lines;
  uint64_t time_limit_ps;
  uint8_t who_am_i;
};
void PrintTo(const FastForwardCase& c, std::ostream* os) { *os << c.name; }

class FastForward : public ::testing::TestWithParam<FastForwardCase> {};

TEST_P(FastForward, ChangesNeitherOutputNorCycles) {
  NEED_IMAGE();
  const elf::ElfImage img = elf::ElfImage::load(firmware_image().string());
  struct Outcome {
    std::string console;
    uint64_t cycles, instructions, skipped, proven;
    uint32_t pc;
  };
  const FastForwardCase& c = GetParam();
  auto run_with = [&](bool ff) {
    sim::BoardOptions bo;
    if (c.fault) bo.faults.push_back(sim::parse_fault(c.fault));
    bo.accel.who_am_i = c.who_am_i;
    sim::Board board(bo);
    if (c.lines) board.set_line_limit(c.lines);
    emu::EmuOptions o;
    o.fast_forward = ff;
    if (c.time_limit_ps) {
      board.set_time_limit_ps(c.time_limit_ps);
      o.time_limit_ps = c.time_limit_ps;
    }
    emu::Emulator e(img, board, o);
    const emu::StopInfo& s = e.run();
    return Outcome{
        board.console(), e.cycles(), e.instructions(), e.fast_forwarded_cycles(), e.proven_poll_iterations(), s.pc};
  };
  const Outcome on = run_with(true), off = run_with(false);
  EXPECT_GT(on.skipped, on.cycles / 4) << "polling loops were not fast-forwarded";
  EXPECT_GT(on.proven, 0u) << "no polling loop was worked out at its head";
  EXPECT_EQ(off.skipped, 0u);
  EXPECT_EQ(on.console, off.console);
  EXPECT_EQ(on.cycles, off.cycles);
  EXPECT_EQ(on.instructions, off.instructions);
  EXPECT_EQ(on.pc, off.pc);
}

INSTANTIATE_TEST_SUITE_P(
    Image, FastForward,
    ::testing::Values(FastForwardCase{"normal", nullptr, 3, 0, 0x22},
                      FastForwardCase{"timed_fault", "i2c-busy@time=0.0015", 0, 200'000'000'000, 0x22},
                      FastForwardCase{"tick_wait", nullptr, 1, 0, 0x6B},
                      FastForwardCase{"fault_window", "i2c-busy@time=0.0015,until=0.0105", 3, 0, 0x22}),
    [](const ::testing::TestParamInfo<FastForwardCase>& i) { return std::string(i.param.name); });

}  // namespace image_test

// This file's own: the test build may compile it together with others.
#undef NEED_IMAGE
