// The firmware image read through libelf: a 32-bit little-endian ARM
// executable, checked and placed into a flash image by its loadable
// segments, with its allocated sections (run and load addresses,
// contents) and its symbol table. Reports name symbols as the C++ source
// spells them (demangled); lookups take the name as the linker stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace elf {

inline constexpr uint32_t kFlashBase = 0x08000000;
inline constexpr uint32_t kFlashSize = 512 * 1024;
inline constexpr uint32_t kRamBase = 0x20000000;
inline constexpr uint32_t kRamSize = 96 * 1024;

// Thrown with a one-line message naming the file and what is wrong.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Section {
  std::string name;
  uint32_t type = 0;   // SHT_*
  uint32_t flags = 0;  // SHF_*
  uint32_t addr = 0;   // run address (VMA)
  uint32_t lma = 0;    // load address; equals addr outside a segment
  uint32_t size = 0;
  std::vector<uint8_t> bytes;  // file contents (empty for NOBITS)
};

struct Symbol {
  std::string name;          // as stored: mangled for C++
  std::string display_name;  // demangled ("(anonymous namespace)::wait_sr1(...)"), else the name
  uint32_t address = 0;      // Thumb bit cleared for functions
  uint32_t value = 0;        // as stored (Thumb bit kept)
  uint32_t size = 0;         // 0 when the symbol table gives none
  unsigned type = 0;         // STT_*
  unsigned bind = 0;         // STB_*
  uint16_t shndx = 0;        // section index, or SHN_ABS
  bool function = false;
  bool absolute = false;  // a linker-script value, not a place in memory
};

class ElfImage {
 public:
  // Reads and checks the file; throws ImageError.
  static ElfImage load(const std::string& path);

  const std::string& path() const { return path_; }
  uint32_t entry() const { return entry_; }
  uint16_t machine() const { return machine_; }

  // Flash contents from kFlashBase, kFlashSize bytes (erased bytes 0xFF).
  const std::vector<uint8_t>& flash() const { return flash_; }
  uint32_t initial_sp() const { return word(kFlashBase); }
  uint32_t reset_vector() const { return word(kFlashBase + 4); }
  // A 32-bit word of flash (address within flash), 0 outside it.
  uint32_t word(uint32_t address) const;

  // Allocated sections in file order.
  const std::vector<Section>& sections() const { return sections_; }
  const Section* section(const std::string& name) const;
  // Name of the section with the given index, or "" when out of range.
  std::string section_name(uint16_t index) const;
  // Little-endian word stored in the file at run address addr (inside a
  // section with contents); throws std::runtime_error when no section
  // holds it.
  uint32_t word_at(uint32_t addr) const;

  // A symbol by its stored name: a function before other kinds, a place in
  // memory before a linker-script value. A name no symbol is stored under
  // may be a demangled one: in full, without its parameter list
  // ("orvo::scale_product"), or without its scope ("wait_sr1") when that
  // names one address only.
  const Symbol* find(const std::string& name) const;
  std::optional<Symbol> symbol(const std::string& name) const;
  // Address of a symbol by name (Thumb bit cleared), if present.
  std::optional<uint32_t> address_of(const std::string& name) const;
  // The function or object containing an address: the symbol with the
  // highest start at or below it, within its size (or up to the next
  // symbol when it has none).
  const Symbol* symbol_at(uint32_t address) const;
  // "main+0x1a" (the demangled name) or "0x08001234" when nothing covers
  // the address.
  std::string describe(uint32_t address) const;
  // "0x08001234 (main+0x1a)": the address, then what describe() says.
  std::string address_and_name(uint32_t address) const;
  const std::vector<Symbol>& symbols() const { return symbols_; }

 private:
  std::string path_;
  uint32_t entry_ = 0;
  uint16_t machine_ = 0;
  std::vector<uint8_t> flash_;
  std::vector<Section> sections_;
  std::vector<std::string> names_by_index_;
  std::vector<Symbol> symbols_;  // sorted by address
};

// The demangled form of a C++ symbol name, or the name itself when it is
// not a mangled one (a C function, a linker-script symbol).
std::string demangle(const std::string& name);

}  // namespace elf
