#include "fpu_access.h"

#include "hex.h"
#include "sim/core.h"

namespace emu {

FpuAccess::FpuAccess(const Cpu& cpu, sim::Board& board, const elf::ElfImage& image)
    : cpu_(cpu), board_(board), image_(image) {}

bool FpuAccess::floating_point_ran() const { return (cpu_.reg(UC_ARM_REG_CONTROL) & 4u) != 0; }  // CONTROL.FPCA

bool FpuAccess::in_scb(uint32_t address) { return address - sim::Scb::kBase < 0x100; }

std::optional<std::string> FpuAccess::check_block(uint32_t previous) {
  if (!watching_ || !floating_point_ran()) return std::nullopt;
  if (!cpacr_at_first_use_) cpacr_at_first_use_ = board_.scb().reg(sim::Scb::CPACR);
  if (!board_.scb().fpu_enabled()) return deny(previous);
  watching_ = false;
  return std::nullopt;
}

std::optional<std::string> FpuAccess::check_write(uint32_t address, uint32_t current) {
  if (!watching_ || !in_scb(address) || board_.scb().fpu_enabled() || !floating_point_ran()) return std::nullopt;
  return deny(current);
}

void FpuAccess::written(uint32_t address) {
  if (in_scb(address)) watching_ = !board_.scb().fpu_enabled() || !cpacr_at_first_use_;
}

void FpuAccess::denied(const std::string& text) {
  if (!cpacr_at_first_use_) cpacr_at_first_use_ = board_.scb().reg(sim::Scb::CPACR);
  if (!violation_) violation_ = text;
}

std::string FpuAccess::deny(uint32_t block) {
  const uint32_t cpacr = board_.scb().reg(sim::Scb::CPACR);
  if (!cpacr_at_first_use_) cpacr_at_first_use_ = cpacr;
  std::string text = "floating-point instruction in the block at " + image_.address_and_name(block) + " while CPACR " +
                     text::hex(cpacr) + " denies CP10/CP11 access";
  if (!violation_) violation_ = text;
  return text;
}

}  // namespace emu
