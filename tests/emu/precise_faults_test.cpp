// Faults where the chip takes them, on the hand-written routines of
// tests/emu/target/precise_image.cpp: the stacked PC is the faulting
// instruction and nothing after it ran; unaligned LDRD/STRD/LDM/STM are
// UsageFaults (UNALIGNED), escalated to HardFault while UsageFault is
// disabled, and so are unaligned VLDR and VSTR with the FPU on; FP with
// CP10/CP11 denied faults before it runs; code runs in
// the stack page; WFI, WFE and SEV; the exact instruction limit; a model
// error names the instruction that made the access.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"

namespace precise_faults_test {

using namespace emu_test;

struct FaultSeen {
  uint32_t pc, cfsr, hfsr, ipsr, probe, count;
};
constexpr int kCases = 10;
struct EmuPrecise {
  FaultSeen seen[kCases];
  uint32_t faults, ram_code, ticks_after_wfi, ticks_after_sev_wfe, ticks_after_wfe, ticks_after_second_wfe, stage;
};

constexpr uint32_t kNocp = 1u << 19, kUnaligned = 1u << 24, kForced = 1u << 30;

class PreciseFaults : public ::testing::Test {
 protected:
  bool load(const std::string& name) {
    const fs::path p = test_image(name);
    if (!fs::exists(p)) return false;
    image_ = std::make_unique<elf::ElfImage>(elf::ElfImage::load(p.string()));
    board_ = std::make_unique<sim::Board>(sim::BoardOptions{});
    return true;
  }
  const emu::StopInfo& run(emu::EmuOptions o = {}) {
    emu_ = std::make_unique<emu::Emulator>(*image_, *board_, o);
    return emu_->run();
  }
  uint32_t label(const char* name) const {
    const auto a = image_->address_of(name);
    EXPECT_TRUE(a) << name;
    return a ? *a & ~1u : 0;
  }
  EmuPrecise result() const {
    EmuPrecise r{};
    const auto at = image_->address_of("emu_precise");
    EXPECT_TRUE(at && emu_->read_memory(*at, &r, sizeof r));
    return r;
  }
  std::unique_ptr<elf::ElfImage> image_;
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<emu::Emulator> emu_;
};

#define LOAD_OR_SKIP(name) \
  if (!load(name)) GTEST_SKIP() << "test image " << name << " not built (build the firmware preset first)"

TEST_F(PreciseFaults, EachFaultStacksItsOwnInstructionAndNothingAfterItRan) {
  LOAD_OR_SKIP("emu_precise");
  const emu::StopInfo& stop = run();
  ASSERT_EQ(stop.reason, emu::StopReason::Park) << stop.text;
  const EmuPrecise r = result();
  ASSERT_EQ(r.stage, 1u) << "the image did not reach its last WFI";
  EXPECT_EQ(r.faults, 10u);
  struct Case {
    const char* what;
    const char* at;
    uint32_t ipsr;  // 3 HardFault, 6 UsageFault
    uint32_t cfsr, hfsr;
    bool check_status;
  };
  // The unmapped load is a bus fault, taken as HardFault (BFSR is not
  // modelled: its status is not looked at).
  const Case cases[] = {
      {"load from unmapped memory", "emu_at_load", 3, 0, 0, false},
      {"VMOV with CP10/CP11 denied", "emu_at_fp", 3, kNocp, kForced, true},
      {"LDRD at an address 2 past a word", "emu_at_ldrd", 3, kUnaligned, kForced, true},
      {"STRD at an address 2 before a word", "emu_at_strd", 3, kUnaligned, kForced, true},
      {"LDM at an address 1 past a word", "emu_at_ldm", 3, kUnaligned, kForced, true},
      {"STM whose base the block made unaligned", "emu_at_stm", 6, kUnaligned, 0, true},
      {"LDRD with UsageFault enabled", "emu_at_ldrd", 6, kUnaligned, 0, true},
      {"LDRD whose base the block loads from RAM", "emu_at_loaded_ldrd", 6, kUnaligned, 0, true},
      {"VLDR at an address 2 past a word", "emu_at_vldr", 6, kUnaligned, 0, true},
      {"VSTR whose base the block made unaligned", "emu_at_vstr", 6, kUnaligned, 0, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const FaultSeen& s = r.seen[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.pc, label(c.at)) << std::hex << "stacked PC 0x" << s.pc;
    EXPECT_EQ(s.ipsr, c.ipsr);
    // Counted once before the fault and once after the handler stepped
    // over the faulting instruction.
    EXPECT_EQ(s.count, 2u) << "an instruction of the faulting block ran twice or not at all";
    EXPECT_EQ(s.probe, 0u) << "a store after the faulting instruction had landed when the fault was taken";
    if (c.check_status) {
      EXPECT_EQ(s.cfsr, c.cfsr) << std::hex << s.cfsr;
      EXPECT_EQ(s.hfsr, c.hfsr) << std::hex << s.hfsr;
    }
  }
  // The faults' records name the instructions too (the first eight and the
  // latest are kept).
  EXPECT_EQ(emu_->faults().total(), 10u);
  ASSERT_EQ(emu_->faults().size(), 9u);
  EXPECT_EQ(emu_->faults()[0].pc, label("emu_at_load"));
  EXPECT_NE(emu_->faults()[0].text.find("emu_at_load"), std::string::npos) << emu_->faults()[0].text;
  EXPECT_NE(emu_->faults()[2].text.find("unaligned ldrd"), std::string::npos) << emu_->faults()[2].text;
  ASSERT_TRUE(emu_->fpu_violation());
  EXPECT_NE(emu_->fpu_violation()->find("emu_at_fp"), std::string::npos) << *emu_->fpu_violation();
}

TEST_F(PreciseFaults, CodeCopiedToTheStackPageRuns) {
  LOAD_OR_SKIP("emu_precise");
  run();
  EXPECT_EQ(result().ram_code, 42u);
}

TEST_F(PreciseFaults, WfiAndWfeSleepToTheNextInterruptAndSevSetsTheEvent) {
  LOAD_OR_SKIP("emu_precise");
  const emu::StopInfo& stop = run();
  const EmuPrecise r = result();
  EXPECT_EQ(r.ticks_after_wfi, 1u) << "WFI did not sleep until SysTick";
  EXPECT_EQ(r.ticks_after_sev_wfe, 1u) << "WFE after SEV slept";
  EXPECT_EQ(r.ticks_after_wfe, 2u) << "WFE with the event register clear did not sleep until SysTick";
  EXPECT_EQ(r.ticks_after_second_wfe, 2u) << "the exception return did not set the event register";
  // Two ticks of 100000 cycles passed, nearly all asleep: the image runs
  // fewer than 2000 instructions.
  EXPECT_GE(emu_->cycles(), 200000u);
  EXPECT_LT(emu_->instructions(), 2000u);
  EXPECT_EQ(board_->cycles(), emu_->cycles());
  // The last WFI, with SysTick off and nothing scheduled, never wakes.
  EXPECT_EQ(stop.reason, emu::StopReason::Park);
  EXPECT_EQ(stop.pc, label("emu_at_last_wfi"));
  EXPECT_NE(stop.text.find("asleep in WFI"), std::string::npos) << stop.text;
  EXPECT_NE(stop.text.find("no wake-up source"), std::string::npos) << stop.text;
}

TEST_F(PreciseFaults, SleepEndsAtTheTimeLimit) {
  LOAD_OR_SKIP("emu_precise");
  board_->set_time_limit_ps(3'000'000'000ull);  // 3 ms: inside the first WFI's sleep (16 MHz: 6.25 ms per tick)
  const emu::StopInfo& stop = run();
  EXPECT_EQ(stop.reason, emu::StopReason::Limit) << stop.text;
  EXPECT_EQ(result().ticks_after_wfi, 0u);
  EXPECT_GE(board_->now_ps(), 3'000'000'000ull);
}

TEST_F(PreciseFaults, InstructionLimitIsExact) {
  LOAD_OR_SKIP("emu_precise");
  // Across the first fault too (the unmapped load, near instruction 333):
  // the load and the rest of its block do not count, and every instruction
  // after it moves the PC.
  std::vector<uint64_t> limits = {1, 2, 7, 10};
  for (uint64_t n = 320; n < 350; ++n) limits.push_back(n);
  for (uint64_t n : limits) {
    SCOPED_TRACE(n);
    board_ = std::make_unique<sim::Board>(sim::BoardOptions{});
    emu::EmuOptions o;
    o.max_instructions = n;
    o.cycles_per_instruction = 1;  // the flat model: the cycles count the instructions too
    const emu::StopInfo& stop = run(o);
    EXPECT_EQ(stop.reason, emu::StopReason::InstructionLimit) << stop.text;
    EXPECT_EQ(emu_->instructions(), n);
    EXPECT_EQ(emu_->cycles(), n);
    // The next run from the same state goes on where the limit stopped:
    // n + 1 instructions from reset stop one instruction further.
    const uint32_t pc_n = stop.pc;
    board_ = std::make_unique<sim::Board>(sim::BoardOptions{});
    o.max_instructions = n + 1;
    const emu::StopInfo& next = run(o);
    EXPECT_EQ(emu_->instructions(), n + 1);
    EXPECT_NE(next.pc, pc_n);
  }
}

TEST_F(PreciseFaults, ModelErrorNamesTheInstructionOfTheAccess) {
  LOAD_OR_SKIP("emu_precise_model_error");
  const emu::StopInfo& stop = run();
  ASSERT_EQ(stop.reason, emu::StopReason::ModelError) << stop.text;
  EXPECT_EQ(stop.pc, label("emu_at_bad_access"));
  EXPECT_EQ(stop.where, "emu_at_bad_access");
  EXPECT_NE(stop.text.find("I2C1 CR1"), std::string::npos) << stop.text;
}

}  // namespace precise_faults_test

// This file's own: the test build may compile it together with others.
#undef LOAD_OR_SKIP
