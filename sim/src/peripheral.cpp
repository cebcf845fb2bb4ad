#include "sim/peripheral.h"

#include <cinttypes>
#include <cstdio>

#include "sim/board.h"

namespace sim {

Peripheral::Peripheral(Board& board, std::string name, uint32_t base, uint32_t size)
    : board_(board), name_(std::move(name)), base_(base), size_(size) {}

namespace {
std::string hex(uint32_t v, int digits = 8) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*" PRIX32, digits, v);
  return b;
}
}  // namespace

TableBase::TableBase(Board& board, std::string name, uint32_t base, uint32_t size)
    : Peripheral(board, std::move(name), base, size), tracing_bus_(board.options().trace.bus) {}

bool TableBase::decode_narrow(uint32_t offset, uint32_t size, Access& out, bool write) {
  if ((size != 1 && size != 2 && size != 4) || (offset & (size - 1)) != 0) {
    board_.report(std::string(write ? "write" : "read") + " of " + std::to_string(size) + " bytes at " +
                      hex(base() + offset) + " (" + name() + "): misaligned or bad size",
                  true);
    return false;
  }
  out.offset = offset & ~3u;
  out.size = size;
  out.shift = (offset & 3u) * 8u;
  out.lanes = (size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u)) << out.shift;
  return true;
}

void TableBase::report_unmodelled_register(uint32_t offset, uint32_t size, bool write, uint32_t value) {
  std::string what = write ? "write of " + hex(value) + " to" : "read of";
  board_.report(what + " " + name() + " offset " + hex(offset, 3) + " (" + hex(base() + offset) + ", " +
                    std::to_string(size) + " bytes): register not modelled",
                true);
}

void TableBase::report_unmodelled_bits(const char* reg, uint32_t offset, uint32_t bits, uint32_t value) {
  board_.report("write of " + hex(value) + " to " + name() + " " + reg + " (" + hex(base() + offset) + ") sets bits " +
                    hex(bits) + " that are not modelled",
                true);
}

void TableBase::report_read_only(const char* reg, uint32_t offset, uint32_t value) {
  board_.report("write of " + hex(value) + " to read-only " + name() + " " + reg + " (" + hex(base() + offset) + ")",
                true);
}

void TableBase::report_unclocked(const char* reg, uint32_t offset, bool write) {
  board_.report(std::string(write ? "write to " : "read of ") + name() + " " + reg + " (" + hex(base() + offset) +
                    ") while its clock is off in the RCC",
                true);
}

void TableBase::trace_access(const char* reg, uint32_t offset, uint32_t size, bool write, uint32_t value) {
  if (FILE* f = board_.trace(&Trace::bus))
    std::fprintf(f, "bus %s: %s %s %-8s [%s] %s\n", board_.time_text().c_str(), write ? "W" : "R", name().c_str(), reg,
                 hex(base() + offset).c_str(), hex(value, static_cast<int>(size * 2)).c_str());
}

}  // namespace sim
