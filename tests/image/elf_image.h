// Read-only view of a 32-bit ARM ELF image through libelf: its sections
// (with load addresses from the program headers), its symbol table, and
// the bytes stored at a given address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace image_test {

struct Section {
  std::string name;
  std::uint32_t type = 0;   // SHT_*
  std::uint32_t flags = 0;  // SHF_*
  std::uint32_t addr = 0;   // run address (VMA)
  std::uint32_t lma = 0;    // load address; equals addr outside a segment
  std::uint32_t size = 0;
  std::vector<std::uint8_t> bytes;  // file contents (empty for NOBITS)
};

struct Symbol {
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  unsigned type = 0;  // STT_*
  unsigned bind = 0;  // STB_*
  std::uint16_t shndx = 0;
};

class ElfImage {
 public:
  // Throws std::runtime_error naming the file and what is wrong.
  explicit ElfImage(const std::string &path);

  const std::vector<Section> &sections() const { return sections_; }
  const Section *section(const std::string &name) const;
  std::optional<Symbol> symbol(const std::string &name) const;
  std::uint32_t entry() const { return entry_; }
  std::uint16_t machine() const { return machine_; }
  // Name of the section with the given index, or "" when out of range.
  std::string section_name(std::uint16_t index) const;
  // Little-endian word stored in the file at run address addr (inside a
  // section with contents); throws when no such section holds it.
  std::uint32_t word_at(std::uint32_t addr) const;

 private:
  std::vector<Section> sections_;
  std::vector<std::string> names_by_index_;
  // Several symbols may share a name (local ones); keep the global or
  // weak one when there is one, else the first.
  std::map<std::string, Symbol> symbols_;
  std::uint32_t entry_ = 0;
  std::uint16_t machine_ = 0;
};

}  // namespace image_test
