// The STM32F401RE's memory map as the emulated core sees it (RM0368,
// memory map): flash 512 KB at 0x08000000, aliased at 0 (boot from main
// flash), read and execute only; SRAM 96 KB at 0x20000000; the peripheral
// region and the Cortex-M4's private peripheral bus behind the board.
// Everything else is unmapped, so an access there faults. Flash and SRAM
// live in host memory, where the exception model and the reports read and
// write them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cortex_m4.h"
#include "elf_image.h"

namespace emu {

// The regions the image is checked against when it is read.
using elf::kFlashBase;
using elf::kFlashSize;
using elf::kRamBase;
using elf::kRamSize;

inline constexpr uint32_t kPeripheralBase = 0x40000000, kPeripheralSize = 0x20000000;
inline constexpr uint32_t kPpbBase = 0xE0000000, kPpbSize = 0x00100000;
// The top 4 KB page of SRAM, where the stack lives (the fast-forward
// compares it alone after an iteration that stored only through SP).
inline constexpr uint32_t kStackPageSize = 0x1000;
inline constexpr uint32_t kStackPageBase = kRamBase + kRamSize - kStackPageSize;

// The callbacks behind a region the engine does not back with memory.
struct MmioHandlers {
  uc_cb_mmio_read_t read;
  uc_cb_mmio_write_t write;
  void* context;
};

class MemoryMap {
 public:
  // Copies the image's flash; SRAM will hold `ram_fill` from reset on.
  MemoryMap(Cpu& cpu, const elf::ElfImage& image, uint32_t ram_fill);
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;

  // Maps every region into the engine: flash and SRAM onto host memory,
  // the peripherals and the private peripheral bus onto callbacks.
  void map(const MmioHandlers& peripherals, const MmioHandlers& ppb);

  // SRAM as before reset: the fill word repeated (power-up contents are
  // arbitrary).
  void fill_ram();

  // [address, address + size) lies inside SRAM.
  static bool in_ram(uint32_t address, size_t size) {
    return address - kRamBase < kRamSize && size <= kRamSize - (address - kRamBase);
  }
  // Host memory of an SRAM address (inside SRAM).
  uint8_t* ram_at(uint32_t address) { return ram_ + (address - kRamBase); }
  const uint8_t* ram() const { return ram_; }
  uint8_t* stack_page() { return ram_ + (kStackPageBase - kRamBase); }
  const uint8_t* stack_page() const { return ram_ + (kStackPageBase - kRamBase); }
  const uint8_t* flash() const { return flash_; }

  // SRAM from host memory, anything else through the engine; false when
  // the engine maps nothing there.
  bool read(uint32_t address, void* out, size_t size) const;
  // A word of SRAM, flash or the boot alias; 0 elsewhere.
  uint32_t read_word(uint32_t address) const;

  // Lowest address the stack reached: the lowest word between the heap
  // break and the top of SRAM that no longer holds the fill word; 0 when
  // the heap's start (_end) is unknown or outside SRAM.
  uint32_t stack_low_water() const;
  // The heap's break (newlib's __sbrk_heap_end), _end while _sbrk was never
  // called, 0 without either symbol.
  uint32_t heap_break() const;

 private:
  Cpu& cpu_;
  const elf::ElfImage& image_;
  uint32_t ram_fill_;
  std::unique_ptr<uint8_t[]> memory_;  // flash and SRAM in one block
  uint8_t* flash_ = nullptr;           // page-aligned inside memory_
  uint8_t* ram_ = nullptr;
};

}  // namespace emu
