#include "sim/trace_selection.h"

#include <algorithm>
#include <stdexcept>

#include "sim/board_map.h"

namespace sim {

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

std::string block_names() {
  std::vector<std::string> names;
  for (const Block& b : board_map::kBlocks) names.emplace_back(b.name);
  return joined(names);
}

void add_block(TraceSelection& s, const std::string& name) {
  if (!find_block(name))
    throw std::invalid_argument("--trace: unknown peripheral '" + name + "' (known: " + block_names() + ")");
  if (std::find(s.bus_blocks.begin(), s.bus_blocks.end(), name) == s.bus_blocks.end()) s.bus_blocks.push_back(name);
}

}  // namespace

TraceSelection parse_trace_selection(const std::vector<std::string>& items, const std::vector<std::string>& known) {
  TraceSelection s;
  bool all_blocks = false;  // a plain "bus" asks for every peripheral
  bool in_blocks = false;   // the previous item named a peripheral
  auto add_name = [&s](const std::string& name) {
    if (std::find(s.names.begin(), s.names.end(), name) == s.names.end()) s.names.push_back(name);
  };
  for (const std::string& item : items) {
    if (item.rfind("bus:", 0) == 0) {
      const std::string block = item.substr(4);
      if (block.empty()) throw std::invalid_argument("--trace: 'bus:' needs a peripheral (bus:I2C1,USART2)");
      add_name("bus");
      add_block(s, block);
      in_blocks = true;
    } else if (std::find(known.begin(), known.end(), item) != known.end()) {
      add_name(item);
      if (item == "bus") all_blocks = true;
      in_blocks = false;
    } else if (in_blocks) {
      add_block(s, item);
    } else {
      throw std::invalid_argument("--trace: '" + item + "' is not one of " + joined(known) +
                                  " (or bus:PERIPHERAL,...)");
    }
  }
  if (all_blocks) s.bus_blocks.clear();
  return s;
}

}  // namespace sim
