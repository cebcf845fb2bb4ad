// Exception entry and return, the FP context, faults and early FPU use, on
// test images of our own (tests/emu/target).
#include <gtest/gtest.h>

#include <cstring>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"

namespace {

using namespace emu_test;

struct EmuResult {
  uint32_t stage, ticks;
  float handler_sum;
  uint32_t thread_bits, masked_bits, primask_seen, ipsr_seen, fault_ipsr;
};

// Loads a test image into the fixture, or skips the test when it is not
// built (a skip inside a helper does not leave the test body by itself).
#define LOAD_OR_SKIP(name)   \
  do {                       \
    load(name);              \
    if (IsSkipped()) return; \
  } while (0)

class TestImage : public ::testing::Test {
 protected:
  void load(const std::string& name) {
    const fs::path p = test_image(name);
    if (!fs::exists(p)) GTEST_SKIP() << "test image " << p << " not built (build the firmware preset first)";
    image_ = std::make_unique<elf::ElfImage>(elf::ElfImage::load(p.string()));
    board_ = std::make_unique<sim::Board>(sim::BoardOptions{});
  }
  std::unique_ptr<elf::ElfImage> image_;
  std::unique_ptr<sim::Board> board_;
};

TEST_F(TestImage, SysTickWithFloatingPointOnBothSidesThenHardFault) {
  LOAD_OR_SKIP("emu_exceptions");
  emu::EmuOptions o;
  o.max_instructions = 5'000'000;
  emu::Emulator e(*image_, *board_, o);
  const emu::StopInfo& stop = e.run();
  ASSERT_EQ(stop.reason, emu::StopReason::Park) << stop.text;
  EXPECT_EQ(stop.where.rfind("HardFault_Handler", 0), 0u) << stop.where;

  EmuResult r{};
  const auto at = image_->address_of("emu_result");
  ASSERT_TRUE(at);
  ASSERT_TRUE(e.read_memory(*at, &r, sizeof r));
  EXPECT_EQ(r.stage, 2u) << "stage 1: the load from 0x30000000 did not fault; 3+: it returned a value";
  EXPECT_GE(r.ticks, 10u) << "0: a tick was taken while PRIMASK was set";
  EXPECT_EQ(r.handler_sum, 0.5f * static_cast<float>(r.ticks));
  EXPECT_EQ(r.thread_bits, r.masked_bits) << "the thread's FP registers were not preserved across SysTick";
  EXPECT_EQ(r.ipsr_seen, 15u);
  EXPECT_EQ(r.primask_seen, 0u);
  EXPECT_EQ(r.fault_ipsr, 3u);
  // The tick that came due while masked is taken right after CPSIE, before
  // the count is read: every handler run is counted.
  EXPECT_EQ(e.exceptions_taken()[15], r.ticks);
  EXPECT_EQ(e.exceptions_taken()[3], 1u);
  ASSERT_EQ(e.faults().size(), 1u);
  EXPECT_NE(e.faults()[0].text.find("0x30000000"), std::string::npos) << e.faults()[0].text;
  EXPECT_NE(stop.text.find("0x30000000"), std::string::npos) << stop.text;
  // The ticks arrived every 1000 cycles.
  EXPECT_GE(e.cycles(), 1000u * r.ticks);
  EXPECT_FALSE(e.fpu_violation());
  EXPECT_NE(e.recent_blocks_text().find("HardFault_Handler"), std::string::npos);
}

TEST_F(TestImage, RunsAreDeterministic) {
  LOAD_OR_SKIP("emu_exceptions");
  emu::EmuOptions o;
  o.max_instructions = 5'000'000;
  emu::Emulator a(*image_, *board_, o);
  a.run();
  sim::Board board2{sim::BoardOptions{}};
  emu::Emulator b(*image_, board2, o);
  b.run();
  EXPECT_EQ(a.instructions(), b.instructions());
  EXPECT_EQ(a.cycles(), b.cycles());
  EXPECT_EQ(board_->now_ps(), board2.now_ps());
}

TEST_F(TestImage, CyclesPerInstructionScalesBoardTime) {
  LOAD_OR_SKIP("emu_exceptions");
  emu::EmuOptions o;
  o.max_instructions = 20000;
  o.cycles_per_instruction = 3;
  emu::Emulator e(*image_, *board_, o);
  const emu::StopInfo& stop = e.run();
  ASSERT_EQ(stop.reason, emu::StopReason::InstructionLimit) << stop.text;
  EXPECT_EQ(e.cycles(), 3 * e.instructions());
  EXPECT_EQ(board_->cycles(), e.cycles());
}

TEST_F(TestImage, FloatingPointBeforeCpacrIsReportedAndFaults) {
  LOAD_OR_SKIP("emu_fpu_off");
  emu::EmuOptions o;
  o.max_instructions = 1'000'000;
  emu::Emulator e(*image_, *board_, o);
  const emu::StopInfo& stop = e.run();
  ASSERT_TRUE(e.fpu_violation());
  EXPECT_NE(e.fpu_violation()->find("SystemInit"), std::string::npos) << *e.fpu_violation();
  EXPECT_NE(e.fpu_violation()->find("CPACR"), std::string::npos) << *e.fpu_violation();
  EXPECT_EQ(stop.reason, emu::StopReason::Park) << stop.text;
  EXPECT_EQ(stop.where.rfind("HardFault_Handler", 0), 0u) << stop.where;
  // The CPACR write after the FP instruction never happened.
  EXPECT_FALSE(board_->scb().fpu_enabled());
}

TEST_F(TestImage, MainReturningIsReported) {
  LOAD_OR_SKIP("emu_main_returns");
  emu::Emulator e(*image_, *board_, {});
  const emu::StopInfo& stop = e.run();
  EXPECT_EQ(stop.reason, emu::StopReason::MainReturned) << stop.text;
  EXPECT_NE(stop.text.find("main returned"), std::string::npos) << stop.text;
  EXPECT_EQ(e.read_word(*image_->address_of("emu_stage")), 1u);
}

TEST_F(TestImage, PendedDeviceInterruptReachesDefaultHandler) {
  LOAD_OR_SKIP("emu_default_handler");
  emu::EmuOptions o;
  o.max_instructions = 1'000'000;
  emu::Emulator e(*image_, *board_, o);
  const emu::StopInfo& stop = e.run();
  ASSERT_EQ(stop.reason, emu::StopReason::Park) << stop.text;
  EXPECT_EQ(stop.text, "stopped in Default_Handler");
  EXPECT_EQ(e.exceptions_taken()[16 + 38], 1u);
  EXPECT_EQ(e.reg(UC_ARM_REG_IPSR), 16u + 38u);
  EXPECT_EQ(board_->active_exception(), 16 + 38);
}

TEST_F(TestImage, BreakpointStopsAndResumes) {
  LOAD_OR_SKIP("emu_exceptions");
  emu::EmuOptions o;
  o.break_at = {"main", "SysTick_Handler"};
  o.max_instructions = 5'000'000;
  emu::Emulator e(*image_, *board_, o);
  ASSERT_EQ(e.run().reason, emu::StopReason::Breakpoint);
  EXPECT_EQ(e.stop().where, "main");
  ASSERT_EQ(e.run().reason, emu::StopReason::Breakpoint);
  EXPECT_EQ(e.stop().where, "SysTick_Handler");
  // In the handler: IPSR 15, LR an EXC_RETURN to thread mode.
  EXPECT_EQ(e.reg(UC_ARM_REG_IPSR), 15u);
  EXPECT_EQ(e.reg(UC_ARM_REG_LR) | 0x10u, 0xFFFFFFF9u);
}

}  // namespace
