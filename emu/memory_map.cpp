#include "memory_map.h"

#include <cstring>

namespace emu {
namespace {

constexpr uint32_t kHostPage = 0x1000;  // the engine maps host memory in whole pages

}  // namespace

MemoryMap::MemoryMap(Cpu& cpu, const elf::ElfImage& image, uint32_t ram_fill)
    : cpu_(cpu), image_(image), ram_fill_(ram_fill) {
  memory_ = std::make_unique<uint8_t[]>(kFlashSize + kRamSize + kHostPage);
  uint8_t* base = memory_.get();
  base += (kHostPage - (reinterpret_cast<uintptr_t>(base) & (kHostPage - 1))) & (kHostPage - 1);
  flash_ = base;
  ram_ = base + kFlashSize;
  std::memcpy(flash_, image_.flash().data(), kFlashSize);
}

void MemoryMap::map(const MmioHandlers& peripherals, const MmioHandlers& ppb) {
  // The core cannot write flash: a store there is a fault.
  cpu_.map_ptr(kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_);
  cpu_.map_ptr(0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_);
  cpu_.map_ptr(kRamBase, kRamSize, UC_PROT_ALL, ram_);
  auto map_mmio = [this](uint32_t base, uint32_t size, const MmioHandlers& h, const char* what) {
    Cpu::check(uc_mmio_map(cpu_.uc(), base, size, h.read, h.context, h.write, h.context), what);
  };
  map_mmio(kPeripheralBase, kPeripheralSize, peripherals, "mapping the peripheral region");
  map_mmio(kPpbBase, kPpbSize, ppb, "mapping the system control space");
}

void MemoryMap::fill_ram() {
  for (uint32_t i = 0; i < kRamSize; i += 4) std::memcpy(ram_ + i, &ram_fill_, 4);
}

bool MemoryMap::read(uint32_t address, void* out, size_t size) const {
  if (in_ram(address, size)) {
    std::memcpy(out, ram_ + (address - kRamBase), size);
    return true;
  }
  return uc_mem_read(cpu_.uc(), address, out, size) == UC_ERR_OK;
}

uint32_t MemoryMap::read_word(uint32_t address) const {
  uint32_t v = 0;
  if (address - kRamBase <= kRamSize - 4)
    std::memcpy(&v, ram_ + (address - kRamBase), 4);
  else if (address - kFlashBase <= kFlashSize - 4)
    std::memcpy(&v, flash_ + (address - kFlashBase), 4);
  else if (address <= kFlashSize - 4)
    std::memcpy(&v, flash_ + address, 4);  // boot alias
  return v;
}

uint32_t MemoryMap::stack_low_water() const {
  uint32_t from = heap_break();
  if (from < kRamBase || from >= kRamBase + kRamSize) {
    const auto end = image_.address_of("_end");
    if (!end) return 0;
    from = *end;
  }
  // A heap start outside RAM (a linker script of its own, a stray _end):
  // where the static data ends is not known, so neither is the stack's
  // deepest point (0), rather than a figure that counts the data.
  if (from < kRamBase || from >= kRamBase + kRamSize) return 0;
  from = (from + 3u) & ~3u;
  for (uint32_t a = from; a < kRamBase + kRamSize; a += 4) {
    uint32_t v;
    std::memcpy(&v, ram_ + (a - kRamBase), 4);
    if (v != ram_fill_) return a;
  }
  return kRamBase + kRamSize;
}

uint32_t MemoryMap::heap_break() const {
  const elf::Symbol* s = image_.find("__sbrk_heap_end");
  if (!s) return 0;
  const uint32_t brk = read_word(s->address);
  if (brk == 0 || brk == ram_fill_) {
    // Never called: the heap starts at _end.
    if (auto end = image_.address_of("_end")) return *end;
    return 0;
  }
  return brk;
}

}  // namespace emu
