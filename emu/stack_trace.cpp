#include "stack_trace.h"

#include "emulator.h"
#include "memory_map.h"

namespace emu {
namespace {

// A halfword of flash; false outside it.
bool flash_halfword(const elf::ElfImage& image, uint32_t address, uint16_t& out) {
  if (address - kFlashBase >= kFlashSize - 1) return false;
  const std::vector<uint8_t>& flash = image.flash();
  const size_t at = address - kFlashBase;
  out = static_cast<uint16_t>(flash[at] | (flash[at + 1] << 8));
  return true;
}

// Longest stretch of stack the report scans.
constexpr uint32_t kMaxScan = 4096;

}  // namespace

bool follows_call(const elf::ElfImage& image, uint32_t address) {
  uint16_t first = 0, second = 0, last = 0;
  // BL <label>: 11110 S imm10, then 11 J1 1 J2 imm11 (ARMv7-M A7.7.18).
  if (address >= kFlashBase + 4 && flash_halfword(image, address - 4, first) &&
      flash_halfword(image, address - 2, second) && (first & 0xF800u) == 0xF000u && (second & 0xD000u) == 0xD000u)
    return true;
  // BLX <Rm>: 0100 0111 1 Rm 000 (A7.7.19).
  return address >= kFlashBase + 2 && flash_halfword(image, address - 2, last) && (last & 0xFF87u) == 0x4780u;
}

std::vector<StackReturn> stack_return_addresses(const Emulator& e, uint32_t sp, size_t limit) {
  std::vector<StackReturn> out;
  const elf::ElfImage& image = e.image();
  // In 64 bits: the initial stack pointer may be the top of RAM.
  const uint64_t ram_end = uint64_t{kRamBase} + kRamSize;
  uint64_t top = image.initial_sp();
  if (top > ram_end || top <= kRamBase) top = ram_end;
  uint64_t from = (uint64_t{sp} + 3) & ~uint64_t{3};
  if (from < kRamBase || from >= top) return out;
  top = std::min<uint64_t>(top, from + kMaxScan);
  for (uint64_t slot = from; slot + 4 <= top && out.size() < limit; slot += 4) {
    const uint32_t word = e.read_word(static_cast<uint32_t>(slot));
    if (!(word & 1u)) continue;  // a return address into Thumb code has bit 0 set
    const uint32_t address = word & ~1u;
    if (address - kFlashBase >= kFlashSize || !image.symbol_at(address) || !follows_call(image, address)) continue;
    out.push_back({static_cast<uint32_t>(slot), address});
  }
  return out;
}

}  // namespace emu
