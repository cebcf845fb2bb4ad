// Floating point against CPACR. The FPU stays off until CPACR grants CP10
// and CP11 access; a floating-point instruction before that is a
// UsageFault (NOCP). PreciseFaults stops such an instruction before it
// runs and reports it here (denied). The engine itself runs floating point
// whatever CPACR says, so this also looks after the fact, for an
// instruction the decoder did not see: CONTROL.FPCA is set by the first
// floating-point instruction since reset or exception entry, and it is
// looked at when the next block starts or when the block writes the SCB
// (which may be the write that grants access).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cortex_m4.h"
#include "elf_image.h"
#include "sim/board.h"

namespace emu {

class FpuAccess {
 public:
  FpuAccess(const Cpu& cpu, sim::Board& board, const elf::ElfImage& image);

  // A block starts: floating point ran in the block at `previous`. Returns
  // the fault's text when CPACR denied it.
  std::optional<std::string> check_block(uint32_t previous);
  // Before a write to `address` in the block at `current`: floating point
  // ran earlier in this block while CPACR denied it. The fault comes
  // first: the write must not happen.
  std::optional<std::string> check_write(uint32_t address, uint32_t current);
  // A floating-point instruction was stopped before it ran, CP10/CP11
  // access being denied (`text` says where).
  void denied(const std::string& text);
  // Whether check_block can find anything (false once access was granted
  // and floating point ran).
  bool watching() const { return watching_; }
  // After a write to `address` (a CPACR write changes what to watch).
  void written(uint32_t address);
  // A reset denies CP10/CP11 again (CPACR 0): watch for the first use anew.
  void core_reset() { watching_ = true; }

  // The first floating-point use while CP10/CP11 access was denied, if any.
  const std::optional<std::string>& violation() const { return violation_; }
  // CPACR when the first floating-point instruction ran.
  std::optional<uint32_t> cpacr_at_first_use() const { return cpacr_at_first_use_; }

 private:
  bool floating_point_ran() const;
  static bool in_scb(uint32_t address);
  // Records a use in the block at `block` while access is denied; returns its text.
  std::string deny(uint32_t block);

  const Cpu& cpu_;
  sim::Board& board_;
  const elf::ElfImage& image_;
  bool watching_ = true;
  std::optional<std::string> violation_;
  std::optional<uint32_t> cpacr_at_first_use_;
};

}  // namespace emu
