// The engine must be a Cortex-M4 with its FPU, not the M33 that Unicorn
// gives when opened M-class only.
#include <gtest/gtest.h>

#include <cstring>

#include "cortex_m4.h"
#include "emu_test_support.h"
#include "vibrane_version.h"

namespace cpu_test {

TEST(Cpu, SelfTestProvesCortexM4) { EXPECT_EQ(emu::cpu_self_test(), ""); }

TEST(Cpu, M33EngineFailsTheSameCheck) {
  // The check can tell: an engine opened M-class without choosing the
  // model executes TT, which the self-test's first step refuses.
  uc_engine* uc = nullptr;
  ASSERT_EQ(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), UC_ERR_OK);
  alignas(4096) static uint8_t page[4096];
  const uint8_t tt[] = {0x40, 0xE8, 0x00, 0xF2};  // tt r2, r0
  std::memcpy(page, tt, sizeof tt);
  ASSERT_EQ(uc_mem_map_ptr(uc, 0x08000000, sizeof page, UC_PROT_ALL, page), UC_ERR_OK);
  const uc_err err = uc_emu_start(uc, 0x08000001, 0x08000004, 0, 0);
  uc_close(uc);
  EXPECT_EQ(err, UC_ERR_OK) << "an M-class engine refused TT: the self-test would not detect the M33 default";
}

TEST(Cpu, CommandLineSelfTest) {
  const emu_test::Result r = emu_test::run(VIBRANE_EMU, {"--self-test"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Cortex-M4"), std::string::npos) << r.err;
}

TEST(Cpu, CommandLineVersion) {
  const emu_test::Result r = emu_test::run(VIBRANE_EMU, {"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("vibrane-emu ") + VIBRANE_VERSION + "\n");
}

}  // namespace cpu_test
