#include "block_timing.h"

#include <cstring>

#include "sim/power.h"

namespace emu {

BlockTiming::BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction)
    : cpu_(cpu),
      memory_(memory),
      board_(board),
      cycles_per_instruction_(cycles_per_instruction),
      block_index_(kFlashSize / 2, 0) {}

bool BlockTiming::flash_offset(uint32_t address, uint32_t& off) const {
  // Flash, at its address or in the boot alias.
  if (address - kFlashBase < kFlashSize) {
    off = address - kFlashBase;
    return true;
  }
  if (address < kFlashSize) {
    off = address;
    return true;
  }
  return false;
}

const BlockCost& BlockTiming::cost(uint32_t address, uint32_t size) {
  uint32_t off = 0;
  if (flash_offset(address, off) && size <= kFlashSize - off) {
    uint32_t& slot = block_index_[off / 2];
    if (slot && costs_[slot - 1].size == size) return costs_[slot - 1];
    const BlockCost c = model_.block_cost(memory_.flash() + off, size, address);
    if (slot) {
      costs_[slot - 1] = c;  // retranslated with another size
    } else {
      costs_.push_back(c);
      slot = static_cast<uint32_t>(costs_.size());
    }
    return costs_[slot - 1];
  }
  // Code outside flash (RAM): read from the engine's memory.
  std::vector<uint8_t> code(size);
  size_t n = 0;
  while (n + 2 <= size && uc_mem_read(cpu_.uc(), address + n, code.data() + n, 2) == UC_ERR_OK) n += 2;
  ram_cost_ = model_.block_cost(code.data(), n, address);
  ram_cost_.size = size;
  return ram_cost_;
}

uint64_t BlockTiming::cycles_of(const BlockCost& c, uint32_t address, uint32_t size, uint32_t next, bool next_known) {
  if (cycles_per_instruction_) return static_cast<uint64_t>(c.instructions) * cycles_per_instruction_;
  uint32_t off = 0;
  const bool in_flash = flash_offset(address, off);
  const FlashTiming flash = FlashTiming::from_acr(board_.flash().reg(sim::Flash::ACR));
  uint64_t cycles = c.cycles;
  if (in_flash) cycles += CycleModel::flash_wait_cycles(c, flash);
  const bool taken = next_known ? next != address + size : !c.conditional_exit;
  if (c.ends_in_branch && taken) {
    uint16_t first = 0;
    uint32_t target_off = 0;
    const bool target_in_flash = next_known && flash_offset(next, target_off) && target_off + 2 <= kFlashSize;
    if (target_in_flash) std::memcpy(&first, memory_.flash() + target_off, 2);
    cycles += CycleModel::taken_refill(c, next, first, target_in_flash, flash);
  }
  return cycles;
}

void BlockTiming::charge_block(uint32_t next, bool next_known) {
  if (!held_) return;
  held_ = false;
  const uint64_t cycles = cycles_of(held_cost_, held_address_, held_size_, next, next_known);
  instructions_ += held_cost_.instructions;
  cycles_ += cycles;
  if (held_in_handler_) {
    handler_instructions_ += held_cost_.instructions;
    handler_cycles_ += cycles;
  }
}

void BlockTiming::start_block(uint32_t address, uint32_t size, bool in_handler) {
  charge_block(address, true);
  held_cost_ = cost(address, size);
  held_address_ = address;
  held_size_ = size;
  held_in_handler_ = in_handler;
  held_ = true;
}

void BlockTiming::charge_held() { charge_block(0, false); }

void BlockTiming::skip(uint64_t cycles, uint64_t instructions) {
  cycles_ += cycles;
  instructions_ += instructions;
  skipped_cycles_ += cycles;
}

void BlockTiming::charge_exception(uint64_t cycles) {
  cycles_ += cycles;
  handler_cycles_ += cycles;
}

uint64_t BlockTiming::block_cycles(uint32_t address, uint32_t size, uint32_t next) {
  const BlockCost c = cost(address, size);
  return cycles_of(c, address, size, next, true);
}

uint32_t BlockTiming::block_instructions(uint32_t address, uint32_t size) { return cost(address, size).instructions; }

void BlockTiming::sync_board() {
  const uint64_t now = board_.cycles();
  if (cycles_ > now) board_.advance_cycles(cycles_ - now);
}

uint64_t BlockTiming::board_now_ps() {
  sync_board();
  return board_.now_ps();
}

}  // namespace emu
