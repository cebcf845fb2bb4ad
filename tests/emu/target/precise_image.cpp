// Test image: faults where the chip takes them, sleep and the stack page
// running code, in small hand-written Thumb routines.
//
// Each fault case runs one routine; HardFault_Handler and
// UsageFault_Handler record the stacked PC, CFSR, HFSR, IPSR and a probe
// word as it is when the fault is taken, then step the stacked PC over the
// faulting instruction (2 or 4 bytes, from its first halfword) and return.
// Every routine counts once before the faulting instruction and once
// after it in the same block; a count other than 2 means an instruction
// ran twice or not at all. Then: code copied to the top 4 KB of SRAM is
// called, SysTick wakes WFI and WFE, SEV makes a WFE return at once, and a
// last WFI with nothing scheduled ends the run.
//
// With EMU_MODEL_ERROR the image instead writes I2C1 CR1 with the
// peripheral's clock off from a routine of its own.
#include <cstdint>

namespace {
volatile std::uint32_t& reg(std::uint32_t addr) { return *reinterpret_cast<volatile std::uint32_t*>(addr); }
constexpr std::uint32_t kCpacr = 0xE000ED88, kShcsr = 0xE000ED24, kCfsr = 0xE000ED28, kHfsr = 0xE000ED2C;
constexpr std::uint32_t kSystCsr = 0xE000E010, kSystRvr = 0xE000E014, kSystCvr = 0xE000E018;
constexpr std::uint32_t kUsgFaultEna = 1u << 18;
}  // namespace

extern "C" {

struct FaultSeen {
  std::uint32_t pc, cfsr, hfsr, ipsr, probe, count;
};
constexpr int kCases = 10;
struct EmuPrecise {
  FaultSeen seen[kCases];
  std::uint32_t faults;    // faults taken in all
  std::uint32_t ram_code;  // what the routine in the stack page returned (42)
  std::uint32_t ticks_after_wfi;
  std::uint32_t ticks_after_sev_wfe;     // SEV then WFE: no sleep
  std::uint32_t ticks_after_wfe;         // WFE with the event register clear: sleeps to the next tick
  std::uint32_t ticks_after_second_wfe;  // the tick's exception return set the event register
  std::uint32_t stage;
};
volatile EmuPrecise emu_precise;
volatile std::uint32_t emu_case;
volatile std::uint32_t emu_probe;
volatile std::uint32_t emu_count;
volatile std::uint32_t emu_ticks;
volatile std::uint32_t emu_pointer;
alignas(8) volatile std::uint32_t emu_words[4] = {1, 2, 3, 4};

void SystemInit(void) {}  // CPACR stays 0: the FPU is off until main turns it on

void SysTick_Handler(void) { emu_ticks = emu_ticks + 1; }

// Called by the fault handlers with the stacked frame.
void emu_record_fault(std::uint32_t* frame) {
  volatile FaultSeen& s = emu_precise.seen[emu_case];
  std::uint32_t ipsr;
  asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  const std::uint32_t pc = frame[6];
  s.pc = pc;
  s.cfsr = reg(kCfsr);
  s.hfsr = reg(kHfsr);
  s.ipsr = ipsr;
  s.probe = emu_probe;
  reg(kCfsr) = s.cfsr;  // write 1 to clear
  reg(kHfsr) = s.hfsr;
  emu_precise.faults = emu_precise.faults + 1;
  // A 32-bit encoding starts with 0b11101, 0b11110 or 0b11111.
  const std::uint16_t first = *reinterpret_cast<const std::uint16_t*>(pc);
  frame[6] = pc + ((first >> 11) >= 0x1D ? 4u : 2u);
}

// The frame is on the main stack (thread mode runs on it).
[[gnu::naked]] void HardFault_Handler(void) { asm volatile("mov r0, sp\n b emu_record_fault\n"); }
[[gnu::naked]] void UsageFault_Handler(void) { asm volatile("mov r0, sp\n b emu_record_fault\n"); }

// Each routine: r0 = the address it accesses, r1 = &emu_count.
void emu_load_unmapped(std::uint32_t, volatile std::uint32_t*);
void emu_fp_denied(std::uint32_t, volatile std::uint32_t*);
void emu_ldrd_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_strd_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_ldm_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_stm_late_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_ldrd_loaded_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_vldr_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_vstr_late_unaligned(std::uint32_t, volatile std::uint32_t*);
void emu_bad_access(void);
}

// The labels emu_at_* mark the instructions that must fault.
asm(R"(
  .syntax unified
  .thumb
  .text
  .macro count
  ldr r2, [r1]
  adds r2, #1
  str r2, [r1]
  .endm

  .global emu_load_unmapped
  .thumb_func
emu_load_unmapped:
  count
  .global emu_at_load
emu_at_load:
  ldr r3, [r0]
  count
  bx lr

  .global emu_fp_denied
  .thumb_func
emu_fp_denied:
  count
  ldr r3, =emu_probe
  movs r2, #7
  .global emu_at_fp
emu_at_fp:
  vmov s0, r2
  str r2, [r3]
  count
  bx lr

  .global emu_ldrd_unaligned
  .thumb_func
emu_ldrd_unaligned:
  count
  .global emu_at_ldrd
emu_at_ldrd:
  ldrd r2, r3, [r0]
  count
  bx lr

  .global emu_strd_unaligned
  .thumb_func
emu_strd_unaligned:
  count
  movs r2, #9
  movs r3, #9
  .global emu_at_strd
emu_at_strd:
  strd r2, r3, [r0]
  count
  bx lr

  .global emu_ldm_unaligned
  .thumb_func
emu_ldm_unaligned:
  push {r4}
  count
  .global emu_at_ldm
emu_at_ldm:
  ldm r0, {r3, r4}
  count
  pop {r4}
  bx lr

  .global emu_stm_late_unaligned
  .thumb_func
emu_stm_late_unaligned:
  count
  adds r0, #2
  movs r2, #9
  movs r3, #9
  .global emu_at_stm
emu_at_stm:
  stm r0!, {r2, r3}
  count
  bx lr

  @ r0 = the address of a word that holds the address to load from: the
  @ base is loaded in the block, unknown before the LDRD is about to run.
  .global emu_ldrd_loaded_unaligned
  .thumb_func
emu_ldrd_loaded_unaligned:
  count
  ldr r0, [r0]
  .global emu_at_loaded_ldrd
emu_at_loaded_ldrd:
  ldrd r2, r3, [r0]
  count
  bx lr

  @ VLDR and VSTR want their address word-aligned even with the FPU on.
  .global emu_vldr_unaligned
  .thumb_func
emu_vldr_unaligned:
  count
  .global emu_at_vldr
emu_at_vldr:
  vldr s0, [r0]
  count
  bx lr

  .global emu_vstr_late_unaligned
  .thumb_func
emu_vstr_late_unaligned:
  count
  adds r0, #2
  .global emu_at_vstr
emu_at_vstr:
  vstr s0, [r0]
  count
  bx lr

  .global emu_bad_access
  .thumb_func
emu_bad_access:
  ldr r0, =0x40005400
  movs r1, #1
  .global emu_at_bad_access
emu_at_bad_access:
  str r1, [r0]
  bx lr

  .global emu_ram_routine
emu_ram_routine:
  movs r0, #42
  bx lr
  .global emu_ram_routine_end
emu_ram_routine_end:
  .ltorg
)");

extern "C" const std::uint16_t emu_ram_routine[], emu_ram_routine_end[];

#ifndef EMU_MODEL_ERROR
namespace {
using Routine = void (*)(std::uint32_t, volatile std::uint32_t*);

void run_case(std::uint32_t n, Routine r, std::uint32_t address) {
  emu_case = n;
  emu_count = 0;
  emu_probe = 0;
  r(address, &emu_count);
  emu_precise.seen[n].count = emu_count;
}
}  // namespace
#endif

int main() {
#ifdef EMU_MODEL_ERROR
  emu_bad_access();
  for (;;) {
  }
#else
  const std::uint32_t words = reinterpret_cast<std::uint32_t>(&emu_words[0]);
  run_case(0, emu_load_unmapped, 0x30000000u);
  run_case(1, emu_fp_denied, 0);
  reg(kCpacr) = 0x00F00000u;
  run_case(2, emu_ldrd_unaligned, words + 2);
  run_case(3, emu_strd_unaligned, reinterpret_cast<std::uint32_t>(&emu_probe) - 2);
  run_case(4, emu_ldm_unaligned, words + 1);
  reg(kShcsr) = kUsgFaultEna;  // from here UsageFault is taken as itself
  run_case(5, emu_stm_late_unaligned, words);
  run_case(6, emu_ldrd_unaligned, words + 2);
  emu_pointer = words + 2;
  run_case(7, emu_ldrd_loaded_unaligned, reinterpret_cast<std::uint32_t>(&emu_pointer));
  run_case(8, emu_vldr_unaligned, words + 2);
  run_case(9, emu_vstr_late_unaligned, words);

  // A routine copied to the stack page, called there.
  auto* ram = reinterpret_cast<volatile std::uint16_t*>(0x20017000u);
  for (const std::uint16_t* p = emu_ram_routine; p < emu_ram_routine_end; ++p) ram[p - emu_ram_routine] = *p;
  asm volatile("dsb\n isb" ::: "memory");
  emu_precise.ram_code = reinterpret_cast<std::uint32_t (*)()>(0x20017001u)();

  // Sleep: a tick every 100000 cycles.
  reg(kSystRvr) = 99999;
  reg(kSystCvr) = 0;
  reg(kSystCsr) = 7;
  asm volatile("wfi" ::: "memory");
  emu_precise.ticks_after_wfi = emu_ticks;
  asm volatile("sev\n wfe" ::: "memory");
  emu_precise.ticks_after_sev_wfe = emu_ticks;
  asm volatile("wfe" ::: "memory");
  emu_precise.ticks_after_wfe = emu_ticks;
  asm volatile("wfe" ::: "memory");
  emu_precise.ticks_after_second_wfe = emu_ticks;
  reg(kSystCsr) = 0;
  emu_precise.stage = 1;
  asm volatile(".global emu_at_last_wfi\n emu_at_last_wfi: wfi" ::: "memory");
  emu_precise.stage = 2;
  for (;;) {
  }
#endif
}
