// Test image: the SysTick exception with floating point on both sides.
//
// Thread mode runs a floating-point recurrence that keeps its values in
// s0-s15 while SysTick interrupts it; the handler counts ticks, adds in
// floating point and overwrites s0-s15. The thread's result must equal the
// same recurrence computed with interrupts masked, which holds only if
// every exception frame saved and restored the FP registers. Results go to
// `emu_result` for the host to read; then a load from an address where no
// memory exists must end in HardFault_Handler, which reads the fault status
// registers.
#include <cstdint>

namespace {
volatile std::uint32_t& reg(std::uint32_t addr) { return *reinterpret_cast<volatile std::uint32_t*>(addr); }
constexpr std::uint32_t kCpacr = 0xE000ED88, kSystCsr = 0xE000E010, kSystRvr = 0xE000E014, kSystCvr = 0xE000E018;
}  // namespace

extern "C" {

struct EmuResult {
  std::uint32_t stage;         // 1: results stored, 2: HardFault_Handler entered
  std::uint32_t ticks;         // SysTick exceptions counted by the handler
  float handler_sum;           // 0.5 per tick, summed in the handler
  std::uint32_t thread_bits;   // recurrence with ticks on
  std::uint32_t masked_bits;   // recurrence with ticks masked
  std::uint32_t primask_seen;  // PRIMASK inside the handler (must be 0)
  std::uint32_t ipsr_seen;     // IPSR inside the handler (must be 15)
  std::uint32_t fault_ipsr;    // IPSR in HardFault_Handler (must be 3)
  std::uint32_t fault_cfsr;    // the fault status registers as the handler reads them
  std::uint32_t fault_hfsr;
  std::uint32_t fault_bfar;
};
volatile EmuResult emu_result;
volatile std::uint32_t emu_ticks;
volatile float emu_sum;
volatile float emu_seed = 1.0001f;

void SystemInit(void) { reg(kCpacr) |= 0x00F00000u; }

void SysTick_Handler(void) {
  emu_ticks = emu_ticks + 1;
  emu_sum = emu_sum + 0.5f;
  std::uint32_t ipsr, primask;
  asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  asm volatile("mrs %0, primask" : "=r"(primask));
  emu_result.ipsr_seen = ipsr;
  emu_result.primask_seen = primask;
  // Overwrite the caller-saved FP registers.
  asm volatile(
      "vmov.f32 s0, #-2.0\n vmov.f32 s1, #-2.0\n vmov.f32 s2, #-2.0\n vmov.f32 s3, #-2.0\n"
      "vmov.f32 s4, #-2.0\n vmov.f32 s5, #-2.0\n vmov.f32 s6, #-2.0\n vmov.f32 s7, #-2.0\n"
      "vmov.f32 s8, #-2.0\n vmov.f32 s9, #-2.0\n vmov.f32 s10, #-2.0\n vmov.f32 s11, #-2.0\n"
      "vmov.f32 s12, #-2.0\n vmov.f32 s13, #-2.0\n vmov.f32 s14, #-2.0\n vmov.f32 s15, #-2.0\n" ::
          : "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15");
}

void HardFault_Handler(void) {
  std::uint32_t ipsr;
  asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  emu_result.fault_ipsr = ipsr;
  emu_result.fault_cfsr = reg(0xE000ED28);
  emu_result.fault_hfsr = reg(0xE000ED2C);
  emu_result.fault_bfar = reg(0xE000ED38);
  emu_result.stage = 2;
  for (;;) {
  }
}
}

namespace {
// A recurrence that keeps its state in FP registers across many
// instructions (so that ticks land in the middle of it).
[[gnu::noinline]] std::uint32_t recurrence(int n) {
  float a = emu_seed, b = 0.25f, c = 3.0f, d = -1.5f;
  for (int i = 0; i < n; ++i) {
    a = a * 1.0001f + b;
    b = b * 0.999f - c * 0.001f;
    c = c + d * 0.0001f;
    d = d * 1.00001f + a * 0.00001f;
  }
  const float r = a + b + c + d;
  return __builtin_bit_cast(std::uint32_t, r);
}
}  // namespace

int main() {
  reg(kSystRvr) = 999;  // a tick every 1000 core cycles
  reg(kSystCvr) = 0;
  reg(kSystCsr) = 7;  // core clock, interrupt, enable
  const std::uint32_t with_ticks = recurrence(3000);
  while (emu_ticks < 10) {
  }
  asm volatile("cpsid i" ::: "memory");
  const std::uint32_t masked = recurrence(3000);
  const std::uint32_t ticks_before = emu_ticks;
  for (int i = 0; i < 2000; ++i) asm volatile("nop");
  const bool stayed = emu_ticks == ticks_before;  // nothing taken while masked
  asm volatile("cpsie i" ::: "memory");
  reg(kSystCsr) = 0;
  emu_result.ticks = stayed ? emu_ticks : 0;
  emu_result.handler_sum = emu_sum;
  emu_result.thread_bits = with_ticks;
  emu_result.masked_bits = masked;
  emu_result.stage = 1;
  // No memory at 0x30000000: a bus fault, escalated to HardFault.
  // Were the load to succeed, stage would become 3 or more.
  emu_result.stage = 3 + reg(0x30000000);
  for (;;) {
  }
}
