// The bridge between the engine's memory callbacks and the board: reads
// and writes of the peripheral region and the private peripheral bus go to
// sim::Board at the core's time (and to the bus trace).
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
  MmioBridge(sim::Board& board, BlockTiming& timing, const elf::ElfImage& image, BusListener& listener, FILE* trace);
  MmioBridge(const MmioBridge&) = delete;
  MmioBridge& operator=(const MmioBridge&) = delete;

  MmioHandlers peripherals() { return {&peripheral_read, &peripheral_write, this}; }
  MmioHandlers ppb() { return {&ppb_read, &ppb_write, this}; }
  // With a trace, the hook that tells it which instruction made an access.
  void add_hooks(Cpu& cpu);

 private:
  static uint64_t peripheral_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void peripheral_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t ppb_read(uc_engine*, uint64_t offset, unsigned size, void* self);
  static void ppb_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static void instruction_hook(uc_engine*, uint64_t address, uint32_t size, void* self);

  uint32_t read(uint32_t address, unsigned size);
  void write(uint32_t address, unsigned size, uint32_t value);
  void trace(bool write, uint32_t address, unsigned size, uint32_t value);

  sim::Board& board_;
  BlockTiming& timing_;
  const elf::ElfImage& image_;
  BusListener& listener_;
  FILE* trace_;
  std::optional<sim::BusTrace> bus_trace_;  // with a trace: the board's peripherals selected for it
  uint32_t instruction_pc_ = 0;             // the instruction that runs (kept with a trace only)
  uc_hook hook_ = 0;
};

}  // namespace emu
