// Source file and line of a code address, from the image's DWARF line
// tables (read with elfutils' libdw). An image built without debugging
// information has none; every lookup then says so by returning nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct Dwarf;  // libdw's handle

namespace elf {

class SourceLines {
 public:
  // Opens the image's debugging information; an image without it (or a
  // file libdw cannot read) gives an object whose lookups find nothing.
  explicit SourceLines(const std::string& path);
  ~SourceLines();
  SourceLines(const SourceLines&) = delete;
  SourceLines& operator=(const SourceLines&) = delete;

  bool available() const { return dwarf_ != nullptr; }
  // "/src/Core/Src/main.c:123" for the line the address belongs to.
  std::optional<std::string> at(uint32_t address) const;

 private:
  int fd_ = -1;
  ::Dwarf* dwarf_ = nullptr;
};

}  // namespace elf
