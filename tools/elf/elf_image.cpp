#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "hex.h"

namespace elf {
namespace {

// Closes the descriptor and ends the libelf handle on every path.
struct ElfFile {
  int fd = -1;
  Elf* elf = nullptr;
  ~ElfFile() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw ImageError(path + ": " + what); }

std::string elf_error() {
  const char* msg = elf_errmsg(-1);
  return msg != nullptr ? msg : "unknown libelf error";
}

using text::hex;

// A demangled name without what follows the name itself: the parameter
// list, const and clone suffixes ("(anonymous namespace)::f(int) [clone
// .constprop.0]" gives "(anonymous namespace)::f").
std::string_view qualified_name(std::string_view display) {
  while (display.size() >= 2 && display.back() == ']') {  // " [clone .constprop.0]"
    const size_t open = display.rfind(" [");
    if (open == std::string_view::npos) break;
    display = display.substr(0, open);
  }
  if (display.ends_with(" const")) display.remove_suffix(6);
  if (display.empty() || display.back() != ')') return display;
  int depth = 0;
  for (size_t i = display.size(); i-- > 0;) {
    if (display[i] == ')') ++depth;
    if (display[i] == '(' && --depth == 0) return display.substr(0, i);
  }
  return display;
}

// The last part of a qualified name ("(anonymous namespace)::f" gives "f"):
// the text after the last "::" outside parentheses and angle brackets.
std::string_view unscoped_name(std::string_view qualified) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i + 1 < qualified.size(); ++i) {
    const char c = qualified[i];
    if (c == '(' || c == '<') ++depth;
    if (c == ')' || c == '>') --depth;
    if (depth == 0 && c == ':' && qualified[i + 1] == ':') start = i + 2;
  }
  return qualified.substr(start);
}

// The preferred one of two symbols of one name: a function before other
// kinds, a place in memory before a linker-script value.
bool preferred(const Symbol& s, const Symbol* best) {
  return !best || (s.function && !best->function) || (best->absolute && !s.absolute);
}

}  // namespace

std::string demangle(const std::string& name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                        &std::free);
  return status == 0 && out ? std::string(out.get()) : name;
}

ElfImage ElfImage::load(const std::string& path) {
  if (elf_version(EV_CURRENT) == EV_NONE) fail(path, "libelf could not be initialised");
  ElfFile f;
  f.fd = open(path.c_str(), O_RDONLY);
  if (f.fd < 0) fail(path, std::string("cannot open: ") + std::strerror(errno));
  f.elf = elf_begin(f.fd, ELF_C_READ, nullptr);
  if (!f.elf || elf_kind(f.elf) != ELF_K_ELF) fail(path, "not an ELF file");

  GElf_Ehdr eh;
  if (!gelf_getehdr(f.elf, &eh)) fail(path, "unreadable ELF header: " + elf_error());
  if (eh.e_ident[EI_CLASS] != ELFCLASS32) fail(path, "not a 32-bit ELF file");
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB) fail(path, "not a little-endian ELF file");
  if (eh.e_machine != EM_ARM) fail(path, "not an ARM ELF file (machine " + std::to_string(eh.e_machine) + ")");
  if (eh.e_type != ET_EXEC) fail(path, "not an executable ELF file (a relocatable object or library?)");

  ElfImage img;
  img.path_ = path;
  img.entry_ = static_cast<uint32_t>(eh.e_entry);
  img.machine_ = eh.e_machine;
  img.flash_.assign(kFlashSize, 0xFF);

  size_t phnum = 0;
  if (elf_getphdrnum(f.elf, &phnum) != 0) fail(path, "unreadable program headers: " + elf_error());
  // File size, to refuse segments that claim bytes past the end.
  const off_t file_size = lseek(f.fd, 0, SEEK_END);
  std::vector<bool> loaded(kFlashSize, false);
  std::vector<GElf_Phdr> segments;
  bool any = false;
  for (size_t i = 0; i < phnum; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(f.elf, static_cast<int>(i), &ph)) fail(path, "unreadable program header " + std::to_string(i));
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    // The load address (LMA) is where the bytes sit in flash; .data's is
    // its flash copy, which start-up copies to RAM.
    const uint64_t lma = ph.p_paddr;
    if (lma < kFlashBase || lma + ph.p_filesz > uint64_t{kFlashBase} + kFlashSize)
      fail(path, "segment " + std::to_string(i) + " at " + hex(lma) + " (" + std::to_string(ph.p_filesz) +
                     " bytes) lies outside flash " + hex(kFlashBase) + ".." + hex(kFlashBase + kFlashSize - 1));
    if (ph.p_offset + ph.p_filesz > static_cast<uint64_t>(file_size))
      fail(path, "segment " + std::to_string(i) + " extends past the end of the file");
    if (pread(f.fd, img.flash_.data() + (lma - kFlashBase), ph.p_filesz, static_cast<off_t>(ph.p_offset)) !=
        static_cast<ssize_t>(ph.p_filesz))
      fail(path, "cannot read segment " + std::to_string(i));
    for (uint64_t a = lma - kFlashBase; a < lma - kFlashBase + ph.p_filesz; ++a) {
      if (loaded[a]) fail(path, "segments overlap at " + hex(kFlashBase + a));
      loaded[a] = true;
    }
    segments.push_back(ph);
    any = true;
  }
  if (!any) fail(path, "no loadable segment");

  // The vector table: initial stack pointer in RAM and a Thumb reset
  // handler inside flash, both loaded from the file.
  if (!loaded[0] || !loaded[7]) fail(path, "no vector table at " + hex(kFlashBase));
  const uint32_t sp = img.initial_sp();
  const uint32_t pc = img.reset_vector();
  if (sp < kRamBase || sp > kRamBase + kRamSize || (sp & 3u))
    fail(path, "no vector table at " + hex(kFlashBase) + ": initial stack pointer " + hex(sp) + " is not in RAM");
  if (!(pc & 1u) || pc < kFlashBase || pc >= kFlashBase + kFlashSize)
    fail(path,
         "no vector table at " + hex(kFlashBase) + ": reset vector " + hex(pc) + " is not a Thumb address in flash");

  // Sections: names by index, and the allocated ones with their load
  // address (from the segment holding their bytes) and contents.
  size_t shstrndx = 0;
  if (elf_getshdrstrndx(f.elf, &shstrndx) != 0) fail(path, "no section name table: " + elf_error());
  size_t shnum = 0;
  if (elf_getshdrnum(f.elf, &shnum) != 0) fail(path, "cannot count sections: " + elf_error());
  img.names_by_index_.assign(shnum, "");
  std::vector<Elf_Scn*> symtabs;
  for (Elf_Scn* scn = elf_nextscn(f.elf, nullptr); scn != nullptr; scn = elf_nextscn(f.elf, scn)) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh)) fail(path, "bad section header: " + elf_error());
    const char* name = elf_strptr(f.elf, shstrndx, sh.sh_name);
    if (!name) fail(path, "bad section name: " + elf_error());
    const size_t index = elf_ndxscn(scn);
    if (index < img.names_by_index_.size()) img.names_by_index_[index] = name;
    if (sh.sh_type == SHT_SYMTAB) symtabs.push_back(scn);
    if ((sh.sh_flags & SHF_ALLOC) == 0) continue;
    Section s;
    s.name = name;
    s.type = sh.sh_type;
    s.flags = static_cast<uint32_t>(sh.sh_flags);
    s.addr = static_cast<uint32_t>(sh.sh_addr);
    s.size = static_cast<uint32_t>(sh.sh_size);
    s.lma = s.addr;
    if (sh.sh_type != SHT_NOBITS) {
      for (const GElf_Phdr& ph : segments) {
        if (sh.sh_size > 0 && sh.sh_offset >= ph.p_offset && sh.sh_offset + sh.sh_size <= ph.p_offset + ph.p_filesz) {
          s.lma = static_cast<uint32_t>(ph.p_paddr + (sh.sh_offset - ph.p_offset));
          break;
        }
      }
      Elf_Data* data = elf_getdata(scn, nullptr);
      if (!data && sh.sh_size > 0) fail(path, std::string("cannot read section ") + name + ": " + elf_error());
      if (data && data->d_buf) {
        const auto* p = static_cast<const uint8_t*>(data->d_buf);
        s.bytes.assign(p, p + data->d_size);
      }
    }
    img.sections_.push_back(std::move(s));
  }

  // Symbols, for names in reports and the instruments.
  for (Elf_Scn* scn : symtabs) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh)) fail(path, "bad section header: " + elf_error());
    if (sh.sh_entsize == 0) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) fail(path, "cannot read the symbol table: " + elf_error());
    const size_t count = sh.sh_size / sh.sh_entsize;
    for (size_t k = 0; k < count; ++k) {
      GElf_Sym s;
      if (!gelf_getsym(data, static_cast<int>(k), &s))
        fail(path, "bad symbol entry " + std::to_string(k) + ": " + elf_error());
      const int type = GELF_ST_TYPE(s.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      if (s.st_shndx == SHN_UNDEF) continue;
      const char* name = elf_strptr(f.elf, sh.sh_link, s.st_name);
      if (!name || !*name || name[0] == '$' || name[0] == '.') continue;  // mapping symbols, sections
      Symbol sym;
      sym.name = name;
      sym.display_name = demangle(sym.name);
      sym.value = static_cast<uint32_t>(s.st_value);
      sym.type = static_cast<unsigned>(type);
      sym.bind = GELF_ST_BIND(s.st_info);
      sym.shndx = s.st_shndx;
      sym.function = type == STT_FUNC;
      sym.address = sym.value & (sym.function ? ~1u : ~0u);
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
  const uint32_t off = address - kFlashBase;
  if (off > kFlashSize - 4) return 0;
  uint32_t v;
  std::memcpy(&v, flash_.data() + off, 4);
  return v;
}

const Section* ElfImage::section(const std::string& name) const {
  for (const Section& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

std::string ElfImage::section_name(uint16_t index) const {
  return index < names_by_index_.size() ? names_by_index_[index] : std::string();
}

uint32_t ElfImage::word_at(uint32_t addr) const {
  for (const Section& s : sections_) {
    if (s.type == SHT_NOBITS || addr < s.addr || uint64_t{addr - s.addr} + 4 > s.bytes.size()) continue;
    const size_t off = addr - s.addr;
    return uint32_t{s.bytes[off]} | uint32_t{s.bytes[off + 1]} << 8 | uint32_t{s.bytes[off + 2]} << 16 |
           uint32_t{s.bytes[off + 3]} << 24;
  }
  throw std::runtime_error("no section holds a word at address " + std::to_string(addr));
}

const Symbol* ElfImage::find(const std::string& name) const {
  const Symbol* best = nullptr;
  for (const Symbol& s : symbols_)
    if (s.name == name && preferred(s, best)) best = &s;
  if (best) return best;
  // A demangled name: whole or without its parameters, then without its
  // scope. Either must name a single address.
  for (const bool scoped : {true, false}) {
    for (const Symbol& s : symbols_) {
      if (s.display_name == s.name) continue;  // not a C++ name
      const std::string_view q = qualified_name(s.display_name);
      const bool match = scoped ? (s.display_name == name || q == name) : unscoped_name(q) == name;
      if (!match) continue;
      if (best && best->address != s.address) return nullptr;
      if (preferred(s, best)) best = &s;
    }
    if (best) return best;
  }
  return nullptr;
}

std::optional<Symbol> ElfImage::symbol(const std::string& name) const {
  const Symbol* s = find(name);
  if (!s) return std::nullopt;
  return *s;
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
  while (it != symbols_.begin()) {
    --it;
    if (it->absolute) continue;
    if (it->size != 0) {
      if (address - it->address < it->size) return &*it;
      continue;  // a sized symbol that ends below: look further back for an enclosing one
    }
    // Unsized (assembler labels): up to the next symbol at a higher address.
    auto next = std::upper_bound(symbols_.begin(), symbols_.end(), it->address,
                                 [](uint32_t a, const Symbol& s) { return a < s.address; });
    while (next != symbols_.end() && next->absolute) ++next;
    if (next == symbols_.end() || address < next->address) return &*it;
    return nullptr;
  }
  return nullptr;
}

std::string ElfImage::describe(uint32_t address) const {
  const Symbol* s = symbol_at(address);
  if (!s) return hex(address);
  if (s->address == address) return s->display_name;
  char offset[16];
  std::snprintf(offset, sizeof offset, "+0x%x", address - s->address);
  return s->display_name + offset;
}

std::string ElfImage::address_and_name(uint32_t address) const { return hex(address) + " (" + describe(address) + ")"; }

}  // namespace elf
