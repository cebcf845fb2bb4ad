// Test image of the loop acceleration: the loops of loops.S in turn, each
// entered through a function the test can break at, with their results
// left in RAM.
#include <cstdint>

extern "C" {
std::uint32_t loop_counted(std::uint32_t count);
void loop_moving_pointer(std::uint32_t count, std::uint32_t* buffer);
std::uint32_t loop_peripheral_read(std::uint32_t count);
void loop_conditional_store(std::uint32_t count, volatile std::uint32_t* word);

volatile std::uint32_t loops_result[4];
std::uint32_t loops_buffer[512];

void SystemInit(void) { *reinterpret_cast<volatile std::uint32_t*>(0xE000ED88u) |= 0x00F00000u; }
void SysTick_Handler(void) {}
void HardFault_Handler(void) {
  for (;;) {
  }
}

// Entry points the test breaks at, one before each loop.
__attribute__((noinline)) void loops_stage(std::uint32_t stage) { loops_result[3] = stage; }
__attribute__((noinline)) void loops_stage_pointer(void) { loops_stage(1); }
__attribute__((noinline)) void loops_stage_peripheral(void) { loops_stage(2); }
__attribute__((noinline)) void loops_stage_conditional(void) { loops_stage(3); }
__attribute__((noinline)) void loops_stage_done(void) { loops_stage(4); }
}

int main() {
  loops_result[0] = loop_counted(20000);
  loops_stage_pointer();
  loop_moving_pointer(512, loops_buffer);
  loops_stage_peripheral();
  loops_result[1] = loop_peripheral_read(5000);
  loops_stage_conditional();
  loop_conditional_store(5001, &loops_result[2]);
  loops_stage_done();
  return 0;
}
