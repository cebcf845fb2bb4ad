// The loop acceleration changes nothing but the speed: runs of the real
// image with and without it give the same console bytes at the same board
// times, the same cycles, instructions, registers and RAM; hand-written
// loops that are not affine run iteration by iteration.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"

namespace loop_acceleration_test {

using namespace emu_test;

constexpr int kCoreRegs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                             UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                             UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                             UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR};

// All of SRAM, as words.
std::vector<uint32_t> ram_words(const emu::Emulator& e) {
  std::vector<uint32_t> ram(emu::kRamSize / 4);
  EXPECT_TRUE(e.read_memory(emu::kRamBase, ram.data(), emu::kRamSize));
  return ram;
}

// The words that differ, named by address (a few).
std::string ram_differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::string out;
  int shown = 0;
  for (size_t i = 0; i < a.size() && i < b.size() && shown < 8; ++i) {
    if (a[i] == b[i]) continue;
    char line[80];
    std::snprintf(line, sizeof line, " 0x%08zX: %08X != %08X", emu::kRamBase + 4 * i, a[i], b[i]);
    out += line;
    ++shown;
  }
  return out;
}

struct Outcome {
  std::vector<std::pair<uint64_t, uint8_t>> console;  // board time (ps) of each byte
  uint64_t cycles = 0, instructions = 0, accelerated = 0;
  std::vector<uint32_t> ram;
  std::vector<uint32_t> regs;
  emu::StopReason stop = emu::StopReason::None;
  uint32_t pc = 0;
};

Outcome run_image(const fs::path& image, sim::BoardOptions bo, uint64_t lines, uint64_t time_limit_ps,
                  bool accelerate) {
  const elf::ElfImage img = elf::ElfImage::load(image.string());
  Outcome out;
  sim::Board* board_ptr = nullptr;
  bo.console_sink = [&](uint8_t b) { out.console.emplace_back(board_ptr->now_ps(), b); };
  sim::Board board(bo);
  board_ptr = &board;
  if (lines) board.set_line_limit(lines);
  emu::EmuOptions o;
  o.loop_acceleration = accelerate;
  if (time_limit_ps) {
    board.set_time_limit_ps(time_limit_ps);
    o.time_limit_ps = time_limit_ps;
  }
  emu::Emulator e(img, board, o);
  const emu::StopInfo& s = e.run();
  out.cycles = e.cycles();
  out.instructions = e.instructions();
  out.accelerated = e.accelerated_iterations();
  out.ram = ram_words(e);
  for (int id : kCoreRegs) out.regs.push_back(e.reg(id));
  out.stop = s.reason;
  out.pc = s.pc;
  return out;
}

void expect_same(const Outcome& on, const Outcome& off) {
  EXPECT_EQ(off.accelerated, 0u);
  EXPECT_EQ(on.console, off.console);
  EXPECT_EQ(on.cycles, off.cycles);
  EXPECT_EQ(on.instructions, off.instructions);
  EXPECT_TRUE(on.ram == off.ram) << "SRAM differs:" << ram_differences(on.ram, off.ram);
  EXPECT_EQ(on.regs, off.regs);
  EXPECT_EQ(on.stop, off.stop);
  EXPECT_EQ(on.pc, off.pc);
}

struct ImageCase {
  const char* name;
  uint8_t who_am_i;
  bool recording;
  uint64_t lines;
  uint64_t time_limit_ps;  // 0: none
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class LoopAccelerationImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(LoopAccelerationImage, SameConsoleTimesCyclesAndRam) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image at " << firmware_image();
  const ImageCase& c = GetParam();
  sim::BoardOptions bo;
  bo.accel.who_am_i = c.who_am_i;
  if (c.recording) {
    const fs::path data = fs::path(VIBRANE_SHARED_DATA) / "uci-accelerometer-fan" / "accelerometer.csv";
    if (!fs::exists(data)) GTEST_SKIP() << "no recording at " << data;
    bo.accel.recording = data.string();
    bo.accel.scale = 16384;
    bo.accel.columns = {"x", "y", "z"};
  }
  const Outcome on = run_image(firmware_image(), bo, c.lines, c.time_limit_ps, true);
  const Outcome off = run_image(firmware_image(), bo, c.lines, c.time_limit_ps, false);
  ASSERT_FALSE(on.console.empty());
  expect_same(on, off);
  // The sampling's busy wait is applied at once (the identity error loop
  // waits on the tick: the polling fast-forward's).
  if (c.who_am_i == 0x22) {
    EXPECT_GT(on.accelerated, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Image, LoopAccelerationImage,
                         // A quarter of a second of sampling: 64 busy waits, each
                         // interrupted by the tick; the identity error's
                         // message and a HAL_Delay.
                         ::testing::Values(ImageCase{"normal", 0x22, false, 0, 250'000'000'000},
                                           ImageCase{"identity_error", 0x6B, false, 2, 0},
                                           ImageCase{"recording", 0x22, true, 0, 250'000'000'000}),
                         [](const ::testing::TestParamInfo<ImageCase>& i) { return std::string(i.param.name); });

// The counted loop is applied at once; a store through a moving pointer, a
// peripheral read and a store in every other iteration are not: no
// iteration is applied while they run (the test breaks before each).
TEST(LoopAcceleration, HandWrittenLoopsOnlyTheAffineOneApplied) {
  const fs::path image = test_image("emu_loops");
  if (!fs::exists(image)) GTEST_SKIP() << "no test image at " << image;
  const elf::ElfImage img = elf::ElfImage::load(image.string());
  const std::vector<std::string> stages = {"loops_stage_pointer", "loops_stage_peripheral", "loops_stage_conditional",
                                           "loops_stage_done"};
  auto run = [&](bool accelerate, std::vector<uint64_t>* at_stage) {
    sim::Board board(sim::BoardOptions{});
    emu::EmuOptions o;
    o.loop_acceleration = accelerate;
    o.break_at = stages;
    emu::Emulator e(img, board, o);
    for (size_t i = 0; i < stages.size(); ++i) {
      const emu::StopInfo& s = e.run();
      EXPECT_EQ(s.reason, emu::StopReason::Breakpoint) << s.text;
      if (at_stage) at_stage->push_back(e.accelerated_iterations());
    }
    Outcome out;
    const emu::StopInfo& s = e.run();
    out.cycles = e.cycles();
    out.instructions = e.instructions();
    out.accelerated = e.accelerated_iterations();
    out.ram = ram_words(e);
    for (int id : kCoreRegs) out.regs.push_back(e.reg(id));
    out.stop = s.reason;
    out.pc = s.pc;
    // The loops' results: 19999 << 8, SysTick's reload value, the last odd count.
    const auto result = img.address_of("loops_result");
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(e.read_word(result.value_or(0)), 19999u << 8);
    EXPECT_EQ(e.read_word(result.value_or(0) + 8), 4999u);
    const auto buffer = img.address_of("loops_buffer");
    EXPECT_EQ(e.read_word(buffer.value_or(0) + 4 * 511), 511u);
    return out;
  };
  std::vector<uint64_t> at_stage;
  const Outcome on = run(true, &at_stage);
  const Outcome off = run(false, nullptr);
  EXPECT_EQ(on.stop, emu::StopReason::MainReturned);
  expect_same(on, off);
  ASSERT_EQ(at_stage.size(), 4u);
  // All but the iterations before the loop was found and proven.
  EXPECT_GT(at_stage[0], 19900u);
  EXPECT_LT(at_stage[0], 20000u);
  for (size_t i = 1; i < at_stage.size(); ++i) EXPECT_EQ(at_stage[i], at_stage[0]) << "loop before " << stages[i];
}

// The command line's switch turns it off.
TEST(LoopAcceleration, CommandLineSwitch) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image at " << firmware_image();
  for (const bool off : {false, true}) {
    std::vector<std::string> args = {"--seconds", "0.05", firmware_image().string()};
    if (off) args.insert(args.begin(), "--no-loop-acceleration");
    const Result r = run(VIBRANE_EMU, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(" 0 in accelerated loops") == std::string::npos, !off) << r.err;
  }
}

}  // namespace loop_acceleration_test
