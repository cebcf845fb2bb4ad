// Test image: a floating-point instruction runs in SystemInit before
// CPACR grants CP10/CP11 access. On the chip that is a usage fault
// (escalated to HardFault); the emulator must report it.
#include <cstdint>

extern "C" {
volatile float emu_early = 1.5f;
volatile std::uint32_t emu_stage;

void SystemInit(void) {
  // Deliberately before enabling the FPU.
  emu_early = emu_early * 3.0f;
  *reinterpret_cast<volatile std::uint32_t*>(0xE000ED88u) |= 0x00F00000u;
}

void HardFault_Handler(void) {
  emu_stage = 2;
  for (;;) {
  }
}
}

int main() {
  emu_stage = 1;
  for (;;) {
  }
}

extern "C" void SysTick_Handler(void) {}
