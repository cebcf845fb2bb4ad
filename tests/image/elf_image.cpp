#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace image_test {
namespace {

[[noreturn]] void fail(const std::string &path, const std::string &what) {
  throw std::runtime_error(path + ": " + what);
}

std::string elf_error() {
  const char *msg = elf_errmsg(-1);
  return msg != nullptr ? msg : "unknown libelf error";
}

// Closes the descriptor and ends libelf's use of it on every path.
class ElfHandle {
 public:
  explicit ElfHandle(const std::string &path) : path_(path) {
    if (elf_version(EV_CURRENT) == EV_NONE) {
      fail(path, "libelf is out of date: " + elf_error());
    }
    fd_ = open(path.c_str(), O_RDONLY);
    if (fd_ < 0) {
      fail(path, std::string("cannot open: ") + std::strerror(errno));
    }
    elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    if (elf_ == nullptr) {
      close(fd_);
      fail(path, "not readable as ELF: " + elf_error());
    }
  }
  ~ElfHandle() {
    elf_end(elf_);
    close(fd_);
  }
  ElfHandle(const ElfHandle &) = delete;
  ElfHandle &operator=(const ElfHandle &) = delete;
  Elf *get() const { return elf_; }

 private:
  std::string path_;
  int fd_ = -1;
  Elf *elf_ = nullptr;
};

}  // namespace

ElfImage::ElfImage(const std::string &path) {
  ElfHandle handle(path);
  Elf *elf = handle.get();
  if (elf_kind(elf) != ELF_K_ELF) {
    fail(path, "not an ELF file");
  }
  if (gelf_getclass(elf) != ELFCLASS32) {
    fail(path, "not a 32-bit ELF image");
  }
  GElf_Ehdr ehdr;
  if (gelf_getehdr(elf, &ehdr) == nullptr) {
    fail(path, "no ELF header: " + elf_error());
  }
  if (ehdr.e_ident[EI_DATA] != ELFDATA2LSB) {
    fail(path, "not a little-endian image");
  }
  entry_ = static_cast<std::uint32_t>(ehdr.e_entry);
  machine_ = ehdr.e_machine;

  // Program headers give the load address of each loadable section.
  std::size_t phnum = 0;
  if (elf_getphdrnum(elf, &phnum) != 0) {
    fail(path, "cannot count program headers: " + elf_error());
  }
  std::vector<GElf_Phdr> segments;
  for (std::size_t i = 0; i < phnum; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf, static_cast<int>(i), &ph) == nullptr) {
      fail(path, "bad program header: " + elf_error());
    }
    if (ph.p_type == PT_LOAD) {
      segments.push_back(ph);
    }
  }

  std::size_t shstrndx = 0;
  if (elf_getshdrstrndx(elf, &shstrndx) != 0) {
    fail(path, "no section name table: " + elf_error());
  }
  std::size_t shnum = 0;
  if (elf_getshdrnum(elf, &shnum) != 0) {
    fail(path, "cannot count sections: " + elf_error());
  }
  names_by_index_.assign(shnum, "");

  Elf_Scn *symtab = nullptr;
  GElf_Shdr symtab_hdr{};
  for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) {
      fail(path, "bad section header: " + elf_error());
    }
    const char *name = elf_strptr(elf, shstrndx, sh.sh_name);
    if (name == nullptr) {
      fail(path, "bad section name: " + elf_error());
    }
    names_by_index_.at(elf_ndxscn(scn)) = name;
    if (sh.sh_type == SHT_SYMTAB) {
      symtab = scn;
      symtab_hdr = sh;
    }
    if ((sh.sh_flags & SHF_ALLOC) == 0) {
      continue;
    }
    Section s;
    s.name = name;
    s.type = sh.sh_type;
    s.flags = static_cast<std::uint32_t>(sh.sh_flags);
    s.addr = static_cast<std::uint32_t>(sh.sh_addr);
    s.size = static_cast<std::uint32_t>(sh.sh_size);
    s.lma = s.addr;
    if (sh.sh_type != SHT_NOBITS) {
      for (const GElf_Phdr &ph : segments) {
        if (sh.sh_offset >= ph.p_offset && sh.sh_offset + sh.sh_size <= ph.p_offset + ph.p_filesz &&
            sh.sh_size > 0) {
          s.lma = static_cast<std::uint32_t>(ph.p_paddr + (sh.sh_offset - ph.p_offset));
          break;
        }
      }
      Elf_Data *data = elf_getdata(scn, nullptr);
      if (data == nullptr && sh.sh_size > 0) {
        fail(path, std::string("cannot read section ") + name + ": " + elf_error());
      }
      if (data != nullptr && data->d_buf != nullptr) {
        const auto *p = static_cast<const std::uint8_t *>(data->d_buf);
        s.bytes.assign(p, p + data->d_size);
      }
    }
    sections_.push_back(std::move(s));
  }

  if (symtab == nullptr) {
    fail(path, "no symbol table (stripped image?)");
  }
  Elf_Data *symdata = elf_getdata(symtab, nullptr);
  if (symdata == nullptr) {
    fail(path, "cannot read the symbol table: " + elf_error());
  }
  const std::size_t count = symtab_hdr.sh_entsize != 0 ? symtab_hdr.sh_size / symtab_hdr.sh_entsize : 0;
  for (std::size_t i = 1; i < count; ++i) {
    GElf_Sym sym;
    if (gelf_getsym(symdata, static_cast<int>(i), &sym) == nullptr) {
      fail(path, "bad symbol entry: " + elf_error());
    }
    const char *name = elf_strptr(elf, symtab_hdr.sh_link, sym.st_name);
    if (name == nullptr || *name == '\0') {
      continue;
    }
    Symbol s;
    s.value = static_cast<std::uint32_t>(sym.st_value);
    s.size = static_cast<std::uint32_t>(sym.st_size);
    s.type = GELF_ST_TYPE(sym.st_info);
    s.bind = GELF_ST_BIND(sym.st_info);
    s.shndx = sym.st_shndx;
    auto it = symbols_.find(name);
    if (it == symbols_.end()) {
      symbols_.emplace(name, s);
    } else if (it->second.bind == STB_LOCAL && s.bind != STB_LOCAL) {
      it->second = s;
    }
  }
}

const Section *ElfImage::section(const std::string &name) const {
  for (const Section &s : sections_) {
    if (s.name == name) {
      return &s;
    }
  }
  return nullptr;
}

std::optional<Symbol> ElfImage::symbol(const std::string &name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::string ElfImage::section_name(std::uint16_t index) const {
  return index < names_by_index_.size() ? names_by_index_[index] : std::string();
}

std::uint32_t ElfImage::word_at(std::uint32_t addr) const {
  for (const Section &s : sections_) {
    if (s.type == SHT_NOBITS || addr < s.addr ||
        static_cast<std::uint64_t>(addr - s.addr) + 4 > s.bytes.size()) {
      continue;
    }
    const std::size_t off = addr - s.addr;
    return static_cast<std::uint32_t>(s.bytes[off]) | static_cast<std::uint32_t>(s.bytes[off + 1]) << 8 |
           static_cast<std::uint32_t>(s.bytes[off + 2]) << 16 | static_cast<std::uint32_t>(s.bytes[off + 3]) << 24;
  }
  throw std::runtime_error("no section holds a word at address " + std::to_string(addr));
}

}  // namespace image_test
