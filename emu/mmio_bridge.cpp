#include "mmio_bridge.h"

#include <cstring>
#include <string>

#include "sim/bus_trace.h"
#include "sim/peripheral.h"

namespace emu {

MmioBridge::MmioBridge(sim::Board& board, BlockTiming& timing, MemoryMap& memory, const elf::ElfImage& image,
                       BusListener& listener, FILE* trace)
    : board_(board), timing_(timing), memory_(memory), image_(image), listener_(listener), trace_(trace) {
  if (trace_) bus_trace_.emplace(trace_, board_.options().trace.bus_blocks);
}

void MmioBridge::add_hooks(Cpu& cpu) {
  // Stores to the stack page are counted by its callback.
  Cpu::check(uc_hook_add(cpu.uc(), &hooks_[0], UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&MmioBridge::ram_write_hook),
                         this, kRamBase, kStackPageBase - 1),
             "adding the RAM write hook");
  if (trace_) {
    // The engine's PC is not kept exact inside a block; for the bus trace a
    // hook on every instruction records where each access comes from.
    Cpu::check(uc_hook_add(cpu.uc(), &hooks_[1], UC_HOOK_CODE, reinterpret_cast<void*>(&MmioBridge::instruction_hook),
                           this, 1, 0),
               "adding the bus trace hook");
  }
}

void MmioBridge::count_stack_page_stores(Cpu& cpu) {
  Cpu::check(
      uc_hook_add(cpu.uc(), &hooks_[2], UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&MmioBridge::stack_write_hook), this,
                  kStackPageBase, kStackPageBase + kStackPageSize - 1),
      "adding the stack page's write hook");
}

bool MmioBridge::stack_write_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
  ++static_cast<MmioBridge*>(self)->stack_writes_;
  return true;
}

uint64_t MmioBridge::peripheral_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  return static_cast<MmioBridge*>(self)->read(kPeripheralBase + static_cast<uint32_t>(offset), size);
}
void MmioBridge::peripheral_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  static_cast<MmioBridge*>(self)->write(kPeripheralBase + static_cast<uint32_t>(offset), size,
                                        static_cast<uint32_t>(value));
}
uint64_t MmioBridge::ppb_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  return static_cast<MmioBridge*>(self)->read(kPpbBase + static_cast<uint32_t>(offset), size);
}
void MmioBridge::ppb_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  static_cast<MmioBridge*>(self)->write(kPpbBase + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}

uint64_t MmioBridge::stack_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  uint64_t v = 0;
  if (offset + size <= kStackPageSize && size <= 8)
    std::memcpy(&v, static_cast<MmioBridge*>(self)->memory_.stack_page() + offset, size);
  return v;
}
void MmioBridge::stack_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* b = static_cast<MmioBridge*>(self);
  ++b->stack_writes_;
  if (offset + size <= kStackPageSize && size <= 8) std::memcpy(b->memory_.stack_page() + offset, &value, size);
}

bool MmioBridge::ram_write_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
  ++static_cast<MmioBridge*>(self)->ram_writes_;
  return true;
}

void MmioBridge::instruction_hook(uc_engine*, uint64_t address, uint32_t, void* self) {
  static_cast<MmioBridge*>(self)->instruction_pc_ = static_cast<uint32_t>(address);
}

uint32_t MmioBridge::read(uint32_t address, unsigned size) {
  timing_.sync_board();
  const uint32_t v = board_.read(address, size);
  if (trace_) trace(false, address, size, v);
  listener_.after_access(false, address, v);
  return v;
}

void MmioBridge::write(uint32_t address, unsigned size, uint32_t value) {
  timing_.sync_board();
  if (trace_) trace(true, address, size, value);
  if (!listener_.before_write(address)) return;
  board_.write(address, value, size);
  listener_.after_access(true, address, value);
}

void MmioBridge::trace(bool write, uint32_t address, unsigned size, uint32_t value) {
  sim::BusAccess a;
  a.write = write;
  a.address = address;
  a.size = size;
  a.value = value;
  std::string block;
  if (const sim::Peripheral* p = board_.peripheral_at(address)) {
    block = p->name();
    if (const char* reg = p->register_name(address - p->base())) a.reg = reg;
  }
  a.block = block;
  const std::string location = "pc=" + image_.address_and_name(instruction_pc_);
  a.location = location;
  bus_trace_->record(board_.time_text(), a);
}

}  // namespace emu
