// Test images for the emulator's stop reports: with EMU_STOP_IRQ an enabled
// and pended device interrupt without a handler of its own reaches
// Default_Handler; with EMU_STOP_FAULT_STORM a HardFault handler returns to
// a load that faults again; otherwise main returns to the start-up code.
#include <cstdint>

extern "C" {
volatile std::uint32_t emu_stage;
void SystemInit(void) { *reinterpret_cast<volatile std::uint32_t*>(0xE000ED88u) |= 0x00F00000u; }
void SysTick_Handler(void) {}
#ifdef EMU_STOP_FAULT_STORM
// Returns to the faulting load, which faults again: a fault storm.
void HardFault_Handler(void) {}
#else
void HardFault_Handler(void) {
  for (;;) {
  }
}
#endif
}

int main() {
  emu_stage = 1;
#ifdef EMU_STOP_IRQ
  // USART2's interrupt (38): enable it in the NVIC, then set it pending.
  auto* iser1 = reinterpret_cast<volatile std::uint32_t*>(0xE000E104u);
  auto* ispr1 = reinterpret_cast<volatile std::uint32_t*>(0xE000E204u);
  *iser1 = 1u << (38 - 32);
  *ispr1 = 1u << (38 - 32);
  for (;;) {
    emu_stage = 2;
  }
#endif
#ifdef EMU_STOP_FAULT_STORM
  // No memory answers at 0x30000000: a bus fault, escalated to HardFault.
  for (;;) emu_stage = *reinterpret_cast<volatile std::uint32_t*>(0x30000000u);
#endif
  return 0;
}
