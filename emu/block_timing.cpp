#include "block_timing.h"

#include <algorithm>
#include <cstring>

#include "sim/power.h"

namespace emu {

BlockTiming::BlockTiming(const Cpu& cpu, const MemoryMap& memory, sim::Board& board, uint32_t cycles_per_instruction)
    : cpu_(cpu),
      memory_(memory),
      board_(board),
      cycles_per_instruction_(cycles_per_instruction),
      block_index_(kFlashSize / 2, 0),
      recent_(kRecentSlots) {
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

uint8_t BlockTiming::flags_of(const BlockCost& c, bool in_flash, bool first_wide) {
  return static_cast<uint8_t>((in_flash ? kInFlash : 0) | (first_wide ? kFirstWide : 0) |
                              (c.ends_in_branch ? kEndsInBranch : 0) | (c.conditional_exit ? kConditionalExit : 0) |
                              (c.indirect_exit ? kIndirectExit : 0));
}

bool BlockTiming::first_wide_at(uint32_t off) const {
  // A3.1 Thumb instruction set encoding: a first halfword of 0b11101,
  // 0b11110 or 0b11111 in bits 15:11 starts a 32-bit instruction.
  if (off + 2 > kFlashSize) return false;
  uint16_t first = 0;
  std::memcpy(&first, memory_.flash() + off, 2);
  return (first >> 11) >= 0x1D;
}

uint8_t BlockTiming::start_block_slowly(uint32_t address, uint32_t size, bool in_handler) {
  const Entry& e = entry(address, size);
  if (&e != &ram_entry_ && address - kFlashBase < kFlashSize && e.cost.size <= UINT16_MAX &&
      e.cost.instructions <= UINT16_MAX) {
    recent_[recent_slot(address)] =
        Recent{address, e.base_cycles, static_cast<uint16_t>(e.cost.size), static_cast<uint16_t>(e.cost.instructions),
               e.flags, e.notes};
  }
  hold(address, charge_of(e, in_handler));
  return e.notes;
}

void BlockTiming::set_notes(uint32_t address, uint32_t size, uint8_t notes) {
  entry(address, size).notes = notes;
  Recent& r = recent_[recent_slot(address)];
  if (r.address == address && r.size == size) r.notes = notes;
}

BlockTiming::Entry& BlockTiming::new_entry(uint32_t address, uint32_t size) {
  uint32_t off = 0;
  if (flash_offset(address, off) && size <= kFlashSize - off) {
    // In the boot alias a block looks up its flash address's slot too.
    uint32_t& slot = block_index_[off / 2];
    if (slot && entries_[slot - 1].cost.size == size) return entries_[slot - 1];
    Entry e;
    e.cost = model_.block_cost(memory_.flash() + off, size, address);
    e.flags = flags_of(e.cost, true, first_wide_at(off));
    e.base_cycles = base_cycles(e.cost, true);
    if (slot) {
      entries_[slot - 1] = e;  // retranslated with another size
      forget_recent(kFlashBase + off);
    } else {
      entries_.push_back(e);
      slot = static_cast<uint32_t>(entries_.size());
    }
    return entries_[slot - 1];
  }
  // Code outside flash (RAM): worked out each time.
  ram_entry_.cost = cost_of_code(address, size);
  ram_entry_.cost.size = size;
  const bool in_flash = flash_offset(address, off);  // a block running off the end of flash
  ram_entry_.flags = flags_of(ram_entry_.cost, in_flash, in_flash && first_wide_at(off));
  ram_entry_.base_cycles = base_cycles(ram_entry_.cost, in_flash);
  ram_entry_.notes = 0;
  return ram_entry_;
}

BlockCost BlockTiming::cost_of_code(uint32_t address, uint32_t size) {
  uint32_t off = 0;
  if (flash_offset(address, off) && size <= kFlashSize - off)
    return model_.block_cost(memory_.flash() + off, size, address);
  // Outside flash: read from the engine's memory, as far as it is mapped.
  if (ram_code_.size() < size) ram_code_.resize(size);
  size_t n = 0;
  while (n + 2 <= size && uc_mem_read(cpu_.uc(), address + n, ram_code_.data() + n, 2) == UC_ERR_OK) n += 2;
  return model_.block_cost(ram_code_.data(), n, address);
}

uint32_t BlockTiming::base_cycles(const BlockCost& c, bool in_flash) const {
  if (cycles_per_instruction_) return c.instructions * cycles_per_instruction_;
  return c.cycles + (in_flash ? CycleModel::flash_wait_cycles(c, flash_) : 0);
}

void BlockTiming::charge_held() { charge_block(0, false, 0); }

void BlockTiming::charge_held_before(uint32_t pc) {
  if (!holding_) return;
  if (pc - held_address_ >= held_.size) {
    charge_held();  // not an instruction of the block: as if it ran
    return;
  }
  holding_ = false;
  if (pc == held_address_) return;
  // The part ends before the block's last instruction: no branch left it.
  const BlockCost c = cost_of_code(held_address_, pc - held_address_);
  add(c.instructions, base_cycles(c, held_.flags & kInFlash), held_.in_handler);
}

void BlockTiming::flash_changed() {
  const FlashTiming f = FlashTiming::from_acr(board_.flash().reg(sim::Flash::ACR));
  if (f == flash_) return;
  flash_ = f;
  ++flash_changes_;
  for (Entry& e : entries_) e.base_cycles = base_cycles(e.cost, e.flags & kInFlash);
  std::fill(recent_.begin(), recent_.end(), Recent{});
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
  const uint8_t next_flags = (next_in_flash ? kInFlash : 0) | (next_in_flash && first_wide_at(off) ? kFirstWide : 0);
  return cycles_of(c, address, next, true, next_flags);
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
