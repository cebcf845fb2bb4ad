#include "source_lines.h"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

namespace elf {

SourceLines::SourceLines(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
  if (!dwarf_) {
    ::close(fd_);
    fd_ = -1;
  }
}

SourceLines::~SourceLines() {
  if (dwarf_) dwarf_end(dwarf_);
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> SourceLines::at(uint32_t address) const {
  if (!dwarf_) return std::nullopt;
  Dwarf_Die unit;
  if (!dwarf_addrdie(dwarf_, address, &unit)) return std::nullopt;
  Dwarf_Line* line = dwarf_getsrc_die(&unit, address);
  if (!line) return std::nullopt;
  const char* file = dwarf_linesrc(line, nullptr, nullptr);
  int number = 0;
  if (!file || dwarf_lineno(line, &number) != 0 || number <= 0) return std::nullopt;
  return std::string(file) + ":" + std::to_string(number);
}

}  // namespace elf
