/*
 * Four engine callbacks turn a region offset into a full bus address and end in one shared read or
 * write. That function first brings the board up to the core's time, so a register answers as it
 * stands at that moment. The listener may refuse a write beforehand and hears of each access that
 * reached the board. With a trace, a hook notes every instruction's address so that an access can
 * be tied to its code.
 */
#include "mmio_bridge.h"

#include <cstring>
#include <string>

#include "sim/bus_trace.h"
#include "sim/peripheral.h"

namespace emu {

MmioBridge::MmioBridge(sim::Board& board, BlockTiming& timing, const elf::ElfImage& image, BusListener& listener,
                       FILE* trace)
    : board_(board), timing_(timing), image_(image), listener_(listener), trace_(trace) {
  // bus_trace_ is filled exactly when trace_ is set, so trace() dereferences it unchecked and
  // callers must test trace_ first.
  if (trace_) bus_trace_.emplace(trace_, board_.options().trace.bus_blocks);
}

void MmioBridge::add_hooks(Cpu& cpu) {
  // No hook covers RAM: with any load or store hook, this engine version
  // translates every load and store of the image through its slow path.
  if (trace_) {
    // The engine's PC is not kept exact inside a block; for the bus trace a
    // hook on every instruction records where each access comes from.
    Cpu::check(
        uc_hook_add(cpu.uc(), &hook_, UC_HOOK_CODE, reinterpret_cast<void*>(&MmioBridge::instruction_hook), this, 1, 0),
        "adding the bus trace hook");
  }
}

uint64_t MmioBridge::peripheral_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  // The engine counts from the start of the mapping: offset 0x20000 becomes address 0x40020000.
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

// Runs before the instruction does, so an access made by it finds its own address here.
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
  // Recorded before the listener decides, so a refused write still shows in the trace, though it
  // reaches neither the board nor after_access.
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
  // Where no peripheral is found the block name stays empty, and the access is recorded all the
  // same.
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
