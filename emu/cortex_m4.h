// The Cortex-M4F core on Unicorn: an engine opened in Thumb mode with the
// Cortex-M4 CPU model (opening it M-class alone gives a Cortex-M33), and
// small helpers for its registers.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace emu {

struct CpuError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Cpu {
 public:
  Cpu();  // throws CpuError
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  uc_engine* uc() const { return uc_; }

  uint32_t reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  void set_reg(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

  // Writing IPSR alone leaves the engine's cached mode flags as they were;
  // writing the condition flags back with their own value rebuilds them, so
  // that handler mode (and the exception-return check) takes effect.
  void set_ipsr(uint32_t number);

  // Maps `size` bytes at `address` onto host memory owned by the caller.
  void map_ptr(uint32_t address, size_t size, uint32_t perms, void* host);

  // Throws CpuError with the engine's message and what was attempted.
  static void check(uc_err err, const char* what);

 private:
  uc_engine* uc_ = nullptr;
};

// Proves that the engine models a Cortex-M4 with its FPU: an ARMv8-M
// instruction (TT) must be refused, while SDIV and a single-precision add
// must execute with the right results. Returns "" when all holds, else
// what failed.
std::string cpu_self_test();

}  // namespace emu
