// Semihosting calls through the M-profile breakpoint 0xAB: r0 holds the
// operation, r1 its argument; the host (QEMU with -semihosting) services it.
#include "semihosting.h"

#include <cstdint>

namespace semihosting {
namespace {

constexpr uint32_t kSysWrite0 = 0x04u;
constexpr uint32_t kSysExit = 0x18u;
// Reasons for SYS_EXIT on 32-bit Arm, passed directly in r1.
constexpr uint32_t kApplicationExit = 0x20026u;
constexpr uint32_t kRunTimeErrorUnknown = 0x20023u;

uint32_t call(uint32_t operation, uint32_t argument) {
  register uint32_t r0 asm("r0") = operation;
  register uint32_t r1 asm("r1") = argument;
  asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

}  // namespace

void write0(const char* text) { call(kSysWrite0, reinterpret_cast<uintptr_t>(text)); }

void exit(bool success) {
  call(kSysExit, success ? kApplicationExit : kRunTimeErrorUnknown);
  // Without a semihosting host there is nothing to return to.
  for (;;) {
  }
}

}  // namespace semihosting
