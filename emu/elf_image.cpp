/*
 * Turns an ARM firmware ELF file into a flat flash image and an address-sorted symbol table, then
 * answers queries from the two. Loading runs in stages: header checks, segment copies, vector
 * table checks, then symbols; a problem in the first three throws ImageError, while an unusable
 * symbol entry is just skipped. The lookups only read the finished tables, and symbol_at(), on
 * which describe() builds, depends on the sort that ends load().
 */
#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace emu {
namespace {

// Closes the descriptor and ends the libelf handle on every path.
struct ElfFile {
  int fd = -1;
  Elf* elf = nullptr;
  ~ElfFile() {
    // The libelf handle reads through the descriptor, so it ends first; the initial values mark
    // what was not yet opened when load() throws early.
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw ImageError(path + ": " + what);
}

// Pads to eight digits, so 0x100 prints as 0x00000100; a wider value prints in full, and 24 bytes
// hold even 16 digits with prefix and terminator.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
  // libelf requires this version handshake before elf_begin().
  if (elf_version(EV_CURRENT) == EV_NONE) fail(path, "libelf could not be initialised");
  ElfFile f;
  f.fd = open(path.c_str(), O_RDONLY);
  if (f.fd < 0) fail(path, std::string("cannot open: ") + std::strerror(errno));
  f.elf = elf_begin(f.fd, ELF_C_READ, nullptr);
  if (!f.elf || elf_kind(f.elf) != ELF_K_ELF) fail(path, "not an ELF file");

  GElf_Ehdr eh;
  if (!gelf_getehdr(f.elf, &eh)) fail(path, std::string("unreadable ELF header: ") + elf_errmsg(-1));
  if (eh.e_ident[EI_CLASS] != ELFCLASS32) fail(path, "not a 32-bit ELF file");
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB) fail(path, "not a little-endian ELF file");
  if (eh.e_machine != EM_ARM) fail(path, "not an ARM ELF file (machine " + std::to_string(eh.e_machine) + ")");
  if (eh.e_type != ET_EXEC) fail(path, "not an executable ELF file (a relocatable object or library?)");

  ElfImage img;
  img.path_ = path;
  img.entry_ = static_cast<uint32_t>(eh.e_entry);
  img.flash_.assign(kFlashSize, 0xFF);

  size_t phnum = 0;
  if (elf_getphdrnum(f.elf, &phnum) != 0) fail(path, std::string("unreadable program headers: ") + elf_errmsg(-1));
  // File size, to refuse segments that claim bytes past the end.
  const off_t file_size = lseek(f.fd, 0, SEEK_END);
  // One flag per flash byte, set as segments are copied: it exposes overlaps and later shows
  // whether the file really supplied the vector table, which the 0xFF filling alone could not
  // tell.
  std::vector<bool> loaded(kFlashSize, false);
  bool any = false;
  for (size_t i = 0; i < phnum; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(f.elf, static_cast<int>(i), &ph)) fail(path, "unreadable program header " + std::to_string(i));
    // A segment without file bytes, such as one holding only .bss, has nothing to place in flash.
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    // The load address (LMA) is where the bytes sit in flash; .data's is
    // its flash copy, which start-up copies to RAM.
    const uint64_t lma = ph.p_paddr;
    // The sums are 64-bit while a 32-bit ELF's fields are not, so they cannot wrap. The end is
    // exclusive: a segment ending exactly at 0x08080000 still fits.
    if (lma < kFlashBase || lma + ph.p_filesz > uint64_t{kFlashBase} + kFlashSize)
      fail(path, "segment " + std::to_string(i) + " at " + hex(lma) + " (" + std::to_string(ph.p_filesz) +
                     " bytes) lies outside flash " + hex(kFlashBase) + ".." + hex(kFlashBase + kFlashSize - 1));
    if (ph.p_offset + ph.p_filesz > static_cast<uint64_t>(file_size))
      fail(path, "segment " + std::to_string(i) + " extends past the end of the file");
    // Reads at an explicit offset, leaving the descriptor's position alone; a short read counts as
    // a failure too.
    if (pread(f.fd, img.flash_.data() + (lma - kFlashBase), ph.p_filesz, static_cast<off_t>(ph.p_offset)) !=
        static_cast<ssize_t>(ph.p_filesz))
      fail(path, "cannot read segment " + std::to_string(i));
    for (uint64_t a = lma - kFlashBase; a < lma - kFlashBase + ph.p_filesz; ++a) {
      if (loaded[a]) fail(path, "segments overlap at " + hex(kFlashBase + a));
      loaded[a] = true;
    }
    any = true;
  }
  if (!any) fail(path, "no loadable segment");

  // The vector table: initial stack pointer in RAM and a Thumb reset
  // handler inside flash, both loaded from the file.
  if (!loaded[0] || !loaded[7]) fail(path, "no vector table at " + hex(kFlashBase));
  const uint32_t sp = img.initial_sp();
  const uint32_t pc = img.reset_vector();
  // The top of RAM itself, 0x20018000, is accepted because the stack is full-descending: the first
  // push decrements SP before it writes.
  if (sp < kRamBase || sp > kRamBase + kRamSize || (sp & 3u))
    fail(path, "no vector table at " + hex(kFlashBase) + ": initial stack pointer " + hex(sp) + " is not in RAM");
  if (!(pc & 1u) || pc < kFlashBase || pc >= kFlashBase + kFlashSize)
    fail(path, "no vector table at " + hex(kFlashBase) + ": reset vector " + hex(pc) +
                   " is not a Thumb address in flash");

  // Symbols, for names in reports and the instruments.
  Elf_Scn* scn = nullptr;
  // A file without a symbol table still loads; the lookups then find nothing and describe() falls
  // back to plain hex.
  while ((scn = elf_nextscn(f.elf, scn)) != nullptr) {
    GElf_Shdr sh;
    // The entry size divides the section size below, so zero must be excluded here.
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) continue;
    const size_t count = sh.sh_size / sh.sh_entsize;
    for (size_t k = 0; k < count; ++k) {
      GElf_Sym s;
      if (!gelf_getsym(data, static_cast<int>(k), &s)) continue;
      const int type = GELF_ST_TYPE(s.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      if (s.st_shndx == SHN_UNDEF) continue;
      const char* name = elf_strptr(f.elf, sh.sh_link, s.st_name);
      if (!name || !*name || name[0] == '$' || name[0] == '.') continue;  // mapping symbols, sections
      Symbol sym;
      sym.name = name;
      sym.function = type == STT_FUNC;
      // A function at 0x08000101 is stored as 0x08000100, the address its first instruction
      // occupies; data and untyped labels keep their value, where bit 0 may be real.
      sym.address = static_cast<uint32_t>(s.st_value) & (sym.function ? ~1u : ~0u);
      sym.size = static_cast<uint32_t>(s.st_size);
      sym.absolute = s.st_shndx == SHN_ABS;
      img.symbols_.push_back(std::move(sym));
    }
  }
  // Sorted by address; at one address functions and sized symbols first,
  // so that a label never hides the function it starts.
  std::stable_sort(img.symbols_.begin(), img.symbols_.end(), [](const Symbol& a, const Symbol& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.function != b.function) return a.function;
    return a.size > b.size;
  });
  return img;
}

uint32_t ElfImage::word(uint32_t address) const {
  // An address below flash wraps to a huge offset, so one comparison rejects both sides. The last
  // accepted offset is 0x7FFFC; anything beyond gives 0, which a caller cannot tell from a stored
  // zero.
  const uint32_t off = address - kFlashBase;
  if (off > kFlashSize - 4) return 0;
  uint32_t v;
  std::memcpy(&v, flash_.data() + off, 4);
  return v;
}

const Symbol* ElfImage::find(const std::string& name) const {
  const Symbol* best = nullptr;
  // A later match replaces the current one only if it is a function and that is not, or if it is a
  // place in memory and that is absolute. Otherwise the lowest address wins. The result points
  // into symbols_.
  for (const Symbol& s : symbols_)
    if (s.name == name && (!best || (s.function && !best->function) || (best->absolute && !s.absolute))) best = &s;
  return best;
}

std::optional<uint32_t> ElfImage::address_of(const std::string& name) const {
  const Symbol* s = find(name);
  if (!s) return std::nullopt;
  return s->address;
}

const Symbol* ElfImage::symbol_at(uint32_t address) const {
  // Last symbol starting at or below the address.
  auto it = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                             [](uint32_t a, const Symbol& s) { return a < s.address; });
  // Walks back from the nearest start. With A at 0x100 of size 0x40 and B at 0x110 of size 8,
  // address 0x120 lies 0x10 past B's start, so B is passed over and A, at offset 0x20, is
  // returned.
  while (it != symbols_.begin()) {
    --it;
    if (it->absolute) continue;
    if (it->size != 0) {
      // Subtracting first avoids the overflow that address + size could have near the top of the
      // address space.
      if (address - it->address < it->size) return &*it;
      continue;  // a sized symbol that ends below: look further back for an enclosing one
    }
    // Unsized (assembler labels): up to the next symbol at a higher address.
    auto next = std::upper_bound(symbols_.begin(), symbols_.end(), it->address,
                                 [](uint32_t a, const Symbol& s) { return a < s.address; });
    while (next != symbols_.end() && next->absolute) ++next;
    // A label with no later symbol in memory reaches up without limit. Otherwise it ends at the
    // next start, even if that symbol was already passed over: a label at 0x100 does not cover
    // 0x120 when an object of size 8 starts at 0x110.
    if (next == symbols_.end() || address < next->address) return &*it;
    return nullptr;
  }
  return nullptr;
}

std::string ElfImage::describe(uint32_t address) const {
  const Symbol* s = symbol_at(address);
  if (!s) return hex(address);
  // The address is used as given, so a set Thumb bit shows up as an offset: 0x08001001 in a
  // function at 0x08001000 yields its name with +0x1.
  if (s->address == address) return s->name;
  char buf[32];
  std::snprintf(buf, sizeof buf, "+0x%x", address - s->address);
  return s->name + buf;
}

}  // namespace emu
