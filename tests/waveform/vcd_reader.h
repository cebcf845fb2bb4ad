// Reads back the Value Change Dumps the board writes (one-bit wires):
// every change with its time and signal name, and whether the timestamps
// only ever went forward.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace waveform_test {

struct Edge {
  uint64_t t_ps;
  std::string signal;
  bool level;
  bool operator==(const Edge&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Edge& e) {
    return out << e.signal << (e.level ? " rises" : " falls") << " at " << e.t_ps << " ps";
  }
};

struct Dump {
  std::map<std::string, bool> initial;  // by signal name
  std::vector<Edge> changes;            // after the initial values, in file order
  bool times_ascend = true;             // each timestamp later than the one before
  uint64_t end_ps = 0;                  // the last timestamp
  // The changes of one signal.
  std::vector<Edge> of(const std::string& signal) const {
    std::vector<Edge> out;
    for (const Edge& e : changes)
      if (e.signal == signal) out.push_back(e);
    return out;
  }
};

inline Dump read_dump(const std::string& text) {
  Dump d;
  std::map<std::string, std::string> names;  // identifier code -> name
  std::istringstream in(text);
  bool in_dumpvars = false, seen_time = false;
  uint64_t t = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("$var ", 0) == 0) {
      std::istringstream words(line);
      std::string var, type, width, code, name;
      words >> var >> type >> width >> code >> name;
      names[code] = name;
    } else if (line == "$dumpvars") {
      in_dumpvars = true;
    } else if (line == "$end") {
      in_dumpvars = false;
    } else if (!line.empty() && line[0] == '#') {
      const uint64_t next = std::stoull(line.substr(1));
      if (seen_time && next <= t) d.times_ascend = false;
      t = next;
      seen_time = true;
      d.end_ps = t;
    } else if (!line.empty() && (line[0] == '0' || line[0] == '1') && names.count(line.substr(1))) {
      const std::string& name = names[line.substr(1)];
      if (in_dumpvars)
        d.initial[name] = line[0] == '1';
      else
        d.changes.push_back({t, name, line[0] == '1'});
    }
  }
  return d;
}

}  // namespace waveform_test
