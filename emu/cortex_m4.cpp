/*
 * Owns a Unicorn engine set to the Cortex-M4 and turns its error codes into CpuError. The
 * self-test runs short machine-code snippets, each on a new Cpu, and reads the results back from
 * R2 and S2. It returns the first failure as text, engine errors included.
 */
#include "cortex_m4.h"

#include <cstring>
#include <vector>

namespace emu {

void Cpu::check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw CpuError(std::string(what) + ": " + uc_strerror(err));
}

Cpu::Cpu() {
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "opening the ARM engine");
  const uc_err e = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4);
  if (e != UC_ERR_OK) {
    // The destructor does not run when a constructor throws, so the engine has to be closed here
    // before check raises the error.
    uc_close(uc_);
    uc_ = nullptr;
    check(e, "selecting the Cortex-M4 CPU model");
  }
}

Cpu::~Cpu() {
  if (uc_) uc_close(uc_);
}

void Cpu::set_ipsr(uint32_t number) {
  set_reg(UC_ARM_REG_IPSR, number);
  set_reg(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV));
}

void Cpu::map_ptr(uint32_t address, size_t size, uint32_t perms, void* host) {
  check(uc_mem_map_ptr(uc_, address, size, perms, host), "mapping memory");
}

std::string cpu_self_test() {
  try {
    constexpr uint32_t kBase = 0x08000000;
    auto run = [&](const std::vector<uint8_t>& code, uint32_t r0, uint32_t r1, uc_err& err, uint32_t& out,
                   float& fout) {
      Cpu cpu;
      std::vector<uint8_t> mem(0x1000 + 0x1000);
      // The buffer is twice the mapped size so that a 4 KiB boundary with a whole page after it
      // lies inside. An address ending in 0x010 is moved up by 0xFF0; one already aligned stays,
      // thanks to the outer mask.
      uint8_t* aligned = mem.data() + ((0x1000 - (reinterpret_cast<uintptr_t>(mem.data()) & 0xFFF)) & 0xFFF);
      std::memcpy(aligned, code.data(), code.size());
      cpu.map_ptr(kBase, 0x1000, UC_PROT_READ | UC_PROT_EXEC, aligned);
      cpu.set_reg(UC_ARM_REG_R0, r0);
      cpu.set_reg(UC_ARM_REG_R1, r1);
      // Bit 0 of the start address selects Thumb state. The run ends on reaching the end of the
      // snippet, with no time or instruction limit.
      err = uc_emu_start(cpu.uc(), kBase | 1, kBase + code.size(), 0, 0);
      out = cpu.reg(UC_ARM_REG_R2);
      uint32_t s2 = cpu.reg(UC_ARM_REG_S2);
      std::memcpy(&fout, &s2, 4);
    };
    uc_err err;
    uint32_t out;
    float f;
    // tt r2, r0 (ARMv8-M only).
    run({0x40, 0xE8, 0x00, 0xF2}, 0x08000000, 0, err, out, f);
    if (err != UC_ERR_INSN_INVALID)
      return "the ARMv8-M instruction TT was not refused (" + std::string(uc_strerror(err)) +
             "): the engine is not a Cortex-M4";
    // sdiv r2, r0, r1
    run({0x90, 0xFB, 0xF1, 0xF2}, 84, 4, err, out, f);
    if (err != UC_ERR_OK || out != 21) return "SDIV did not give 84 / 4 = 21";
    // vmov s0, r0; vmov s1, r1; vadd.f32 s2, s0, s1
    float a = 1.5f, b = 2.25f;
    uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    run({0x00, 0xEE, 0x10, 0x0A, 0x00, 0xEE, 0x90, 0x1A, 0x30, 0xEE, 0x20, 0x1A}, ua, ub, err, out, f);
    if (err != UC_ERR_OK || f != 3.75f) return "VADD.F32 did not give 1.5 + 2.25 = 3.75";
  } catch (const CpuError& e) {
    return e.what();
  }
  return "";
}

}  // namespace emu
