// Exception entry and return, the FP context, faults and early FPU use, on
// test images of our own (tests/emu/target).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"

namespace exceptions_test {

using namespace emu_test;

struct EmuResult {
  uint32_t stage, ticks;
  float handler_sum;
  uint32_t thread_bits, masked_bits, primask_seen, ipsr_seen, fault_ipsr, fault_cfsr, fault_hfsr, fault_bfar;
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
  // Runs the loaded image from reset for at most `max_instructions` (0: no
  // limit); the emulator stays in emu_.
  const emu::StopInfo& run_image(uint64_t max_instructions, emu::EmuOptions o = {}) {
    o.max_instructions = max_instructions;
    emu_ = std::make_unique<emu::Emulator>(*image_, *board_, o);
    return emu_->run();
  }
  std::unique_ptr<elf::ElfImage> image_;
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<emu::Emulator> emu_;
};

// The lr column of a register dump, as far as its value and what follows.
std::string lr_column(const std::string& registers) {
  const size_t at = registers.find("lr ");
  if (at == std::string::npos) return "";
  const size_t end = registers.find("pc ", at);
  return registers.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(TestImage, SysTickWithFloatingPointOnBothSidesThenHardFault) {
  LOAD_OR_SKIP("emu_exceptions");
  const emu::StopInfo& stop = run_image(5'000'000);
  const emu::Emulator& e = *emu_;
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
  // A precise bus fault escalated to HardFault, as the handler reads it:
  // BFARVALID and PRECISERR, FORCED, and the load's address in BFAR.
  EXPECT_EQ(r.fault_cfsr, 0x00008200u);
  EXPECT_EQ(r.fault_hfsr, 0x40000000u);
  EXPECT_EQ(r.fault_bfar, 0x30000000u);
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
  o.cycles_per_instruction = 3;
  const emu::StopInfo& stop = run_image(20000, o);
  ASSERT_EQ(stop.reason, emu::StopReason::InstructionLimit) << stop.text;
  EXPECT_EQ(emu_->cycles(), 3 * emu_->instructions());
  EXPECT_EQ(board_->cycles(), emu_->cycles());
}

TEST_F(TestImage, FloatingPointBeforeCpacrIsReportedAndFaults) {
  LOAD_OR_SKIP("emu_fpu_off");
  const emu::StopInfo& stop = run_image(1'000'000);
  const emu::Emulator& e = *emu_;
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
  const emu::StopInfo& stop = run_image(0);
  EXPECT_EQ(stop.reason, emu::StopReason::MainReturned) << stop.text;
  EXPECT_NE(stop.text.find("main returned"), std::string::npos) << stop.text;
  EXPECT_EQ(emu_->read_word(*image_->address_of("emu_stage")), 1u);
}

TEST_F(TestImage, PendedDeviceInterruptReachesDefaultHandler) {
  LOAD_OR_SKIP("emu_default_handler");
  const emu::StopInfo& stop = run_image(1'000'000);
  ASSERT_EQ(stop.reason, emu::StopReason::Park) << stop.text;
  EXPECT_EQ(stop.text, "stopped in Default_Handler");
  EXPECT_EQ(emu_->exceptions_taken()[16 + 38], 1u);
  EXPECT_EQ(emu_->reg(UC_ARM_REG_IPSR), 16u + 38u);
  EXPECT_EQ(board_->active_exception(), 16 + 38);
}

TEST_F(TestImage, BreakpointStopsAndResumes) {
  LOAD_OR_SKIP("emu_exceptions");
  emu::EmuOptions o;
  o.break_at = {"main", "SysTick_Handler"};
  ASSERT_EQ(run_image(5'000'000, o).reason, emu::StopReason::Breakpoint);
  emu::Emulator& e = *emu_;
  EXPECT_EQ(e.stop().where, "main");
  // main is called from the start-up code: lr names the return point.
  char lr[16];
  std::snprintf(lr, sizeof lr, "lr %08x (", e.reg(UC_ARM_REG_LR));
  EXPECT_EQ(lr_column(e.registers_text()).rfind(lr + image_->describe(e.reg(UC_ARM_REG_LR) & ~1u) + ")", 0), 0u)
      << e.registers_text();
  ASSERT_EQ(e.run().reason, emu::StopReason::Breakpoint);
  EXPECT_EQ(e.stop().where, "SysTick_Handler");
  // In the handler: IPSR 15, LR an EXC_RETURN to thread mode, which names
  // no code.
  EXPECT_EQ(e.reg(UC_ARM_REG_IPSR), 15u);
  EXPECT_EQ(e.reg(UC_ARM_REG_LR) | 0x10u, 0xFFFFFFF9u);
  EXPECT_EQ(lr_column(e.registers_text()).find('('), std::string::npos) << e.registers_text();
}

}  // namespace exceptions_test

// This file's own: the test build may compile it together with others.
#undef LOAD_OR_SKIP
