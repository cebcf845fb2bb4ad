#include "sim/bus_trace.h"

#include <algorithm>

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

bool BusTrace::selected(std::string_view block) const {
  return blocks_.empty() || std::find(blocks_.begin(), blocks_.end(), block) != blocks_.end();
}

void BusTrace::record(std::string_view time_text, const BusAccess& a) {
  const bool repeat = have_last_ && !a.write && !last_write_ && a.address == last_address_ && a.size == last_size_ &&
                      a.value == last_value_;
  have_last_ = true;
  last_write_ = a.write;
  last_address_ = a.address;
  last_size_ = a.size;
  last_value_ = a.value;
  if (!selected(a.block)) return;
  if (repeat) {
    ++folded_;
    return;
  }
  std::fprintf(out_, "%s\n", format_bus_access(time_text, a).c_str());
}

}  // namespace sim
