#include "block_timing.h"

#include <cstring>

#include "sim/power.h"

namespace emu {

BlockTiming::BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction)
    : cpu_(cpu),
      memory_(memory),
      board_(board),
      cycles_per_instruction_(cycles_per_instruction),
      block_index_(kFlashSize / 2, 0) {
  flash_changed();
}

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

bool BlockTiming::first_wide_at(uint32_t off) const {
  // A3.1 Thumb instruction set encoding: a first halfword of 0b11101,
  // 0b11110 or 0b11111 in bits 15:11 starts a 32-bit instruction.
  if (off + 2 > kFlashSize) return false;
  uint16_t first = 0;
  std::memcpy(&first, memory_.flash() + off, 2);
  return (first >> 11) >= 0x1D;
}

BlockTiming::Entry& BlockTiming::new_entry(uint32_t address, uint32_t size) {
  uint32_t off = 0;
  if (flash_offset(address, off) && size <= kFlashSize - off) {
    // In the boot alias a block looks up its flash address's slot too.
    uint32_t& slot = block_index_[off / 2];
    if (slot && entries_[slot - 1].cost.size == size) return entries_[slot - 1];
    Entry e;
    e.cost = model_.block_cost(memory_.flash() + off, size, address);
    e.in_flash = true;
    e.first_wide = first_wide_at(off);
    e.base_cycles = base_cycles(e.cost, true);
    if (slot) {
      entries_[slot - 1] = e;  // retranslated with another size
    } else {
      entries_.push_back(e);
      slot = static_cast<uint32_t>(entries_.size());
    }
    return entries_[slot - 1];
  }
  // Code outside flash (RAM): read from the engine's memory.
  if (ram_code_.size() < size) ram_code_.resize(size);
  size_t n = 0;
  while (n + 2 <= size && uc_mem_read(cpu_.uc(), address + n, ram_code_.data() + n, 2) == UC_ERR_OK) n += 2;
  ram_entry_.cost = model_.block_cost(ram_code_.data(), n, address);
  ram_entry_.cost.size = size;
  ram_entry_.in_flash = flash_offset(address, off);  // a block running off the end of flash
  ram_entry_.first_wide = ram_entry_.in_flash && first_wide_at(off);
  ram_entry_.base_cycles = base_cycles(ram_entry_.cost, ram_entry_.in_flash);
  ram_entry_.notes = 0;
  return ram_entry_;
}

uint32_t BlockTiming::base_cycles(const BlockCost& c, bool in_flash) const {
  if (cycles_per_instruction_) return c.instructions * cycles_per_instruction_;
  return c.cycles + (in_flash ? CycleModel::flash_wait_cycles(c, flash_) : 0);
}

uint64_t BlockTiming::cycles_of(const Charge& c, uint32_t address, uint32_t next, bool next_known, bool next_in_flash,
                                bool next_first_wide) const {
  uint64_t cycles = c.base_cycles;
  if (cycles_per_instruction_ || !c.ends_in_branch) return cycles;
  const bool taken = next_known ? next != address + c.size : !c.conditional_exit;
  if (taken) {
    // The target's first halfword is only looked at in flash.
    const bool target_in_flash = next_known && next_in_flash;
    const bool wide = target_in_flash && next_first_wide;
    cycles += CycleModel::taken_refill(c.indirect_exit, next, wide, target_in_flash, flash_);
  }
  return cycles;
}

void BlockTiming::charge_held() { charge_block(0, false, false, false); }

void BlockTiming::flash_changed() {
  const FlashTiming f = FlashTiming::from_acr(board_.flash().reg(sim::Flash::ACR));
  if (f == flash_) return;
  flash_ = f;
  for (Entry& e : entries_) e.base_cycles = base_cycles(e.cost, e.in_flash);
}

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
  const Charge c = charge_of(entry(address, size), false);
  uint32_t off = 0;
  const bool next_in_flash = flash_offset(next, off) && off + 2 <= kFlashSize;
  return cycles_of(c, address, next, true, next_in_flash, next_in_flash && first_wide_at(off));
}

uint32_t BlockTiming::block_instructions(uint32_t address, uint32_t size) {
  return entry(address, size).cost.instructions;
}

void BlockTiming::sync_board() {
  const uint64_t now = board_.cycles();
  if (cycles_ > now) board_.advance_cycles(cycles_ - now);
}

uint64_t BlockTiming::board_now_ps() {
  sync_board();
  return board_.now_ps();
}

}  // namespace emu
