// What --trace selects, from its comma-separated items: trace names
// ("bus", "i2c", ...) and a per-peripheral bus trace, "bus:I2C1,USART2",
// where the items after "bus:NAME" that are no trace name are further
// peripherals.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct TraceSelection {
  std::vector<std::string> names;       // each trace name once, "bus" included for bus:...
  std::vector<std::string> bus_blocks;  // the peripherals of the bus trace (empty: all)
};

// Throws std::invalid_argument naming an unknown trace name or peripheral.
TraceSelection parse_trace_selection(const std::vector<std::string>& items, const std::vector<std::string>& known);

}  // namespace sim
