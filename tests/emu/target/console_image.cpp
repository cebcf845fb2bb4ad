// Test image run both on QEMU's netduinoplus2 machine and on vibrane-emu:
// the project's start-up, heap break, system-call hooks, newlib console
// stream, the application's console (USART2, the machine's serial port,
// set up by console_init, written by _write), our HAL's tick and UART
// transmit and the anomaly-detection library, without the clock set-up and
// the I2C bus, which that machine does not have. The buffers come from an
// integer generator, so both runs must print exactly the same lines.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Orvolib.h"
#include "main.h"

namespace {

float buffer[DATA_INPUT_USER * AXIS_NUMBER];
std::uint32_t lcg = 12345u;

std::int16_t next_sample(int amplitude) {
  lcg = lcg * 1664525u + 1013904223u;
  return static_cast<std::int16_t>(static_cast<int>((lcg >> 16) % (2u * static_cast<unsigned>(amplitude) + 1u)) -
                                   amplitude);
}

void fill(int amplitude) {
  for (int i = 0; i < DATA_INPUT_USER * AXIS_NUMBER; ++i) buffer[i] = static_cast<float>(next_sample(amplitude));
}

std::uint32_t bits(float f) { return __builtin_bit_cast(std::uint32_t, f); }

}  // namespace

// The console's stop for a UART that cannot be set up; the application's
// lives with its main.
extern "C" void Error_Handler(void) {
  __disable_irq();
  board_halt("Error_Handler");
}

int main() {
  HAL_Init();
  console_init();

  puts("Hello World !!!\r");
  printf("init %d\r\n", static_cast<int>(orvo_anomalydetection_init()));
  for (int i = 0; i < 10; ++i) {
    fill(800);
    printf("learn %d: %d\r\n", i, static_cast<int>(orvo_anomalydetection_learn(buffer)));
  }
  const int amplitudes[] = {800, 900, 1600, 4000, 100};
  for (int a : amplitudes) {
    fill(a);
    std::uint8_t similarity = 0;
    const int r = orvo_anomalydetection_detect(buffer, &similarity);
    printf("detect %d: %d similarity %d\r\n", a, r, similarity);
  }
#ifdef EMU_COMPUTE_REPEATS
  // The benchmarks' compute-bound variant: many more detect calls, the same
  // output.
  for (int i = 0; i < EMU_COMPUTE_REPEATS; ++i) {
    fill(800);
    std::uint8_t similarity = 0;
    (void)orvo_anomalydetection_detect(buffer, &similarity);
  }
#endif
  // Single-precision arithmetic and the square root, bit for bit.
  volatile float x = 2.0f, y = 3.0f;
  printf("fp %08lx %08lx %08lx\r\n", static_cast<unsigned long>(bits(std::sqrt(x))),
         static_cast<unsigned long>(bits(x / y)), static_cast<unsigned long>(bits(x * y - 1.0f / y)));
  puts("done\r");
  // QEMU: leave through semihosting (the emulator stops at the line count).
  register int r0 asm("r0") = 0x18;
  register int r1 asm("r1") = 0x20026;
  asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
  for (;;) {
  }
}
