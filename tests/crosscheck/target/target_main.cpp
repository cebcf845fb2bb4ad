// Cortex-M4 side of the crosscheck: runs the shared call sequences through
// the target build of Orvolib and writes their records over semihosting.
// A processor fault ends the run with a failure and the fault registers.
#include <cstdint>

#include "semihosting.h"
#include "sequences.h"

namespace {

void write_hex(const char* label, uint32_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[12];
  for (int d = 0; d < 8; ++d) text[d] = kHex[(value >> (28 - 4 * d)) & 0xFu];
  text[8] = '\0';
  semihosting::write0(label);
  semihosting::write0(text);
}

volatile uint32_t& reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

}  // namespace

extern "C" [[noreturn]] void crosscheck_fault(void) {
  semihosting::write0("crosscheck: processor fault:");
  write_hex(" CFSR=0x", reg(0xE000ED28u));
  write_hex(" HFSR=0x", reg(0xE000ED2Cu));
  write_hex(" MMFAR=0x", reg(0xE000ED34u));
  write_hex(" BFAR=0x", reg(0xE000ED38u));
  semihosting::write0("\n");
  semihosting::exit(false);
}

int main() {
  crosscheck::run_all_sequences(&semihosting::write0);
  semihosting::exit(true);
}
