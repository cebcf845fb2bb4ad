// The firmware image as the emulator loads it: the loadable segments of a
// 32-bit little-endian ARM ELF file placed into a flash image, and the
// symbol table for naming addresses in reports.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace emu {

inline constexpr uint32_t kFlashBase = 0x08000000;
inline constexpr uint32_t kFlashSize = 512 * 1024;
inline constexpr uint32_t kRamBase = 0x20000000;
inline constexpr uint32_t kRamSize = 96 * 1024;

// Thrown with a one-line message naming the file and what is wrong.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Symbol {
  std::string name;
  uint32_t address;  // Thumb bit cleared for functions
  uint32_t size;     // 0 when the symbol table gives none
  bool function;
  bool absolute = false;  // a linker-script value, not a place in memory
};

class ElfImage {
 public:
  // Reads and checks the file; throws ImageError.
  static ElfImage load(const std::string& path);

  const std::string& path() const { return path_; }
  // Flash contents from kFlashBase, kFlashSize bytes (erased bytes 0xFF).
  const std::vector<uint8_t>& flash() const { return flash_; }
  uint32_t entry() const { return entry_; }
  uint32_t initial_sp() const { return word(kFlashBase); }
  uint32_t reset_vector() const { return word(kFlashBase + 4); }
  // A 32-bit word of flash (address within flash).
  uint32_t word(uint32_t address) const;

  // Address of a symbol by name (Thumb bit cleared), if present.
  std::optional<uint32_t> address_of(const std::string& name) const;
  const Symbol* find(const std::string& name) const;
  // The function or object containing an address: the symbol with the
  // highest start at or below it, within its size (or up to the next
  // symbol when it has none).
  const Symbol* symbol_at(uint32_t address) const;
  // "main+0x1a" or "0x08001234" when nothing covers the address.
  std::string describe(uint32_t address) const;
  const std::vector<Symbol>& symbols() const { return symbols_; }

 private:
  std::string path_;
  std::vector<uint8_t> flash_;
  uint32_t entry_ = 0;
  std::vector<Symbol> symbols_;  // sorted by address
};

}  // namespace emu
