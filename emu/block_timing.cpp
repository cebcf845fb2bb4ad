#include "block_timing.h"

#include <cstring>

namespace emu {
namespace {

// A Thumb instruction is 32 bits wide when its first halfword's top five
// bits are 0b11101, 0b11110 or 0b11111; 16 bits otherwise.
bool is_32bit_thumb(uint16_t first) { return (first >> 11) >= 0x1D; }

}  // namespace

BlockTiming::BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction)
    : cpu_(cpu),
      memory_(memory),
      board_(board),
      cycles_per_instruction_(cycles_per_instruction),
      block_count_(kFlashSize / 2, 0),
      block_size_(kFlashSize / 2, 0) {}

void BlockTiming::start_block(uint32_t address, uint32_t size, bool in_handler) {
  charge_held();
  held_count_ = count_instructions(address, size);
  held_in_handler_ = in_handler;
}

void BlockTiming::charge_held() {
  instructions_ += held_count_;
  cycles_ += static_cast<uint64_t>(held_count_) * cycles_per_instruction_;
  if (held_in_handler_) handler_instructions_ += held_count_;
  held_count_ = 0;
}

void BlockTiming::skip(uint64_t cycles, uint64_t instructions) {
  cycles_ += cycles;
  instructions_ += instructions;
  skipped_cycles_ += cycles;
}

void BlockTiming::sync_board() {
  const uint64_t now = board_.cycles();
  if (cycles_ > now) board_.advance_cycles(cycles_ - now);
}

uint64_t BlockTiming::board_now_ps() {
  sync_board();
  return board_.now_ps();
}

uint32_t BlockTiming::count_instructions(uint32_t address, uint32_t size) {
  // Flash, at its address or in the boot alias.
  const uint32_t off = address - kFlashBase;
  const uint32_t phys = off < kFlashSize ? off : (address < kFlashSize ? address : UINT32_MAX);
  if (phys != UINT32_MAX && size < 0x10000) {
    const uint32_t idx = phys / 2;
    if (block_size_[idx] == size && block_count_[idx]) return block_count_[idx];
    uint32_t n = 0;
    for (uint32_t p = phys; p < phys + size && p + 1 < kFlashSize;) {
      uint16_t hw;
      std::memcpy(&hw, memory_.flash() + p, 2);
      p += is_32bit_thumb(hw) ? 4 : 2;
      ++n;
    }
    block_size_[idx] = static_cast<uint16_t>(size);
    block_count_[idx] = static_cast<uint16_t>(n);
    return n;
  }
  // Code outside flash (RAM): decode from the engine's memory.
  uint32_t n = 0;
  for (uint32_t p = address; p < address + size;) {
    uint16_t hw = 0;
    if (uc_mem_read(cpu_.uc(), p, &hw, 2) != UC_ERR_OK) break;
    p += is_32bit_thumb(hw) ? 4 : 2;
    ++n;
  }
  return n;
}

}  // namespace emu
