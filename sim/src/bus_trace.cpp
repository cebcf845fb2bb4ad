#include "sim/bus_trace.h"

#include "hex.h"

namespace sim {

std::string format_bus_access(std::string_view time_text, const BusAccess& a) {
  std::string line = "bus ";
  line += time_text;
  line += a.write ? ": W " : ": R ";
  line += a.block.empty() ? std::string_view("?") : a.block;
  if (!a.reg.empty()) {
    line += ' ';
    line += a.reg;
  }
  line += " [" + text::hex(a.address) + "] " + text::hex(a.value, static_cast<int>(a.size * 2));
  if (!a.location.empty()) {
    line += ' ';
    line += a.location;
  }
  return line;
}

}  // namespace sim
