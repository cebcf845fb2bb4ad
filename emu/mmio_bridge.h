// The bridge between the engine's memory callbacks and the board: reads
// and writes of the peripheral region and the private peripheral bus go to
// sim::Board at the core's time (and to the bus trace), the stack page's
// accesses go to its host memory, and stores to SRAM are counted (the
// fast-forward's sign that a loop wrote nothing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "block_timing.h"
#include "cortex_m4.h"
#include "elf_image.h"
#include "memory_map.h"
#include "sim/board.h"
#include "sim/bus_trace.h"

namespace emu {

// What a peripheral access means to the rest of the emulator.
class BusListener {
 public:
  virtual ~BusListener() = default;
  // Before a write reaches the board: false when it must not (a fault
  // comes first).
  virtual bool before_write(uint32_t address) = 0;
  // After an access has reached the board.
  virtual void after_access(bool write, uint32_t address, uint32_t value) = 0;
};

class MmioBridge {
 public:
  // `trace` (nullptr: none) receives every peripheral access.
  MmioBridge(sim::Board& board, BlockTiming& timing, MemoryMap& memory, const elf::ElfImage& image,
             BusListener& listener, FILE* trace);
  MmioBridge(const MmioBridge&) = delete;
  MmioBridge& operator=(const MmioBridge&) = delete;

  MmioHandlers stack_page() { return {&stack_read, &stack_write, this}; }
  MmioHandlers peripherals() { return {&peripheral_read, &peripheral_write, this}; }
  MmioHandlers ppb() { return {&ppb_read, &ppb_write, this}; }
  // The counting of SRAM stores below the stack page and, with a trace,
  // the hook that tells it which instruction made an access.
  void add_hooks(Cpu& cpu);
  // The stack page became plain memory: its stores are counted by a hook.
  void count_stack_page_stores(Cpu& cpu);

  // Stores to SRAM below the stack page, and to the stack page.
  uint64_t ram_writes() const { return ram_writes_; }
  uint64_t stack_writes() const { return stack_writes_; }

 private:
  static uint64_t peripheral_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void peripheral_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t ppb_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void ppb_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t stack_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void stack_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static bool ram_write_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self);
  static bool stack_write_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self);
  static void instruction_hook(uc_engine*, uint64_t address, uint32_t size, void* self);

  uint32_t read(uint32_t address, unsigned size);
  void write(uint32_t address, unsigned size, uint32_t value);
  void trace(bool write, uint32_t address, unsigned size, uint32_t value);

  sim::Board& board_;
  BlockTiming& timing_;
  MemoryMap& memory_;
  const elf::ElfImage& image_;
  BusListener& listener_;
  FILE* trace_;
  std::optional<sim::BusTrace> bus_trace_;  // with a trace: the board's peripherals selected for it
  uint32_t instruction_pc_ = 0;             // the instruction that runs (kept with a trace only)
  uint64_t ram_writes_ = 0;
  uint64_t stack_writes_ = 0;
  uc_hook hooks_[3] = {};
};

}  // namespace emu
