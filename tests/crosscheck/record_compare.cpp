// Parsing and comparison of crosscheck records (see record_compare.h).
#include "record_compare.h"

#include <array>
#include <charconv>
#include <set>
#include <sstream>

#include "hex.h"

namespace crosscheck {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Space-separated tokens; empty ones (doubled spaces) are kept so that
// malformed lines are caught.
std::vector<std::string_view> tokens(std::string_view line) { return split(line, ' '); }

bool parse_decimal(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_hex32(std::string_view text, uint32_t& value) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

bool is_nan_bits(uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0u; }

std::string parse_line(std::string_view line, record& r) {
  const std::vector<std::string_view> t = tokens(line);
  if (t[0] == "Q") {
    if (t.size() != 3 || !parse_decimal(t[1], r.sequence) || t[2].empty()) return "malformed sequence record";
    r.kind = 'Q';
    r.name = std::string(t[2]);
    return "";
  }
  if (t[0] == "C") {
    if (t.size() < 4 || !parse_decimal(t[1], r.sequence) || !parse_decimal(t[2], r.call))
      return "malformed call record";
    r.kind = 'C';
    for (size_t i = 3; i < t.size(); ++i) {
      const size_t eq = t[i].find('=');
      if (eq == std::string_view::npos || eq == 0 || eq + 1 == t[i].size())
        return "malformed field \"" + std::string(t[i]) + "\"";
      const std::string key(t[i].substr(0, eq));
      const std::string_view value = t[i].substr(eq + 1);
      if (is_float_field(key)) {
        for (std::string_view element : split(value, ',')) {
          uint32_t bits;
          if (!parse_hex32(element, bits))
            return "field " + key + " holds \"" + std::string(element) + "\", not 8 hexadecimal digits";
        }
      }
      r.fields.emplace_back(key, std::string(value));
    }
    return "";
  }
  return "unknown record kind \"" + std::string(t[0]) + "\"";
}

}  // namespace

bool is_float_field(std::string_view key) {
  static const std::array<std::string_view, 12> kFloatFields = {
      "max_dev_avg",    "mean_dev_avg", "max_dev_weight", "mean_dev_weight", "limit_gain",  "max_dev_limit",
      "mean_dev_limit", "feature_mean", "feature_std",    "last_scale",      "sensitivity", "axis_features",
  };
  for (std::string_view k : kFloatFields)
    if (k == key) return true;
  return false;
}

bool float_bits_equal(uint32_t a, uint32_t b) { return a == b || (is_nan_bits(a) && is_nan_bits(b)); }

std::string parse_records(std::istream& in, const std::string& source, record_set& out) {
  out = record_set{};
  std::string line;
  int number = 0;
  bool ended = false;
  uint32_t last_sequence = 0;
  uint32_t last_call = 0;
  auto fail = [&](const std::string& what) { return source + ":" + std::to_string(number) + ": " + what; };

  while (std::getline(in, line)) {
    ++number;
    if (ended) return fail("record after the end record");
    if (line.empty()) return fail("empty line");
    const std::vector<std::string_view> t = tokens(line);
    if (t[0] == "E") {
      uint32_t sequences = 0;
      uint32_t calls = 0;
      if (t.size() != 3 || t[1].substr(0, 10) != "sequences=" || t[2].substr(0, 6) != "calls=" ||
          !parse_decimal(t[1].substr(10), sequences) || !parse_decimal(t[2].substr(6), calls))
        return fail("malformed end record");
      if (sequences != out.sequences || calls != out.calls)
        return fail("end record counts " + std::to_string(sequences) + " sequences and " + std::to_string(calls) +
                    " calls, but " + std::to_string(out.sequences) + " and " + std::to_string(out.calls) +
                    " records came before it");
      ended = true;
      continue;
    }
    record r;
    r.line = number;
    const std::string error = parse_line(line, r);
    if (!error.empty()) return fail(error);
    if (r.kind == 'Q') {
      if (r.sequence != last_sequence + 1) return fail("sequence " + std::to_string(r.sequence) + " out of order");
      last_sequence = r.sequence;
      last_call = 0;
      ++out.sequences;
    } else {
      if (r.sequence != last_sequence || r.call != last_call + 1)
        return fail("call " + std::to_string(r.sequence) + "." + std::to_string(r.call) + " out of order");
      last_call = r.call;
      ++out.calls;
    }
    out.records.push_back(std::move(r));
  }
  if (in.bad()) return source + ": read error";
  if (!ended)
    return source + ": ends after line " + std::to_string(number) + " without its end record (run cut short?)";
  if (out.calls == 0) return source + ": holds no call records";
  return "";
}

comparison compare_records(const record_set& host, const record_set& target) {
  comparison c;
  std::set<int> similarities;
  std::string sequence_name;

  auto where = [&](const record& r) {
    std::ostringstream s;
    s << "sequence " << r.sequence << " \"" << sequence_name << "\"";
    if (r.kind == 'C') {
      s << ", call " << r.call;
      for (const auto& f : r.fields)
        if (f.first == "op") s << " (" << f.second << ")";
    }
    return s.str();
  };
  auto differ = [&](const std::string& what) {
    c.equal = false;
    c.mismatch = what;
    return c;
  };

  const size_t n = std::min(host.records.size(), target.records.size());
  for (size_t i = 0; i < n; ++i) {
    const record& h = host.records[i];
    const record& t = target.records[i];
    if (h.kind != t.kind || h.sequence != t.sequence || h.call != t.call)
      return differ("record " + std::to_string(i + 1) + ": host line " + std::to_string(h.line) + " is " +
                    std::string(1, h.kind) + " " + std::to_string(h.sequence) + "." + std::to_string(h.call) +
                    ", target line " + std::to_string(t.line) + " is " + std::string(1, t.kind) + " " +
                    std::to_string(t.sequence) + "." + std::to_string(t.call));
    if (h.kind == 'Q') {
      sequence_name = h.name;
      if (h.name != t.name)
        return differ("sequence " + std::to_string(h.sequence) + ": host runs \"" + h.name + "\", target \"" + t.name +
                      "\"");
      ++c.sequences;
      continue;
    }
    ++c.calls;
    if (h.fields.size() != t.fields.size())
      return differ(where(h) + ": host has " + std::to_string(h.fields.size()) + " fields, target " +
                    std::to_string(t.fields.size()));
    for (size_t f = 0; f < h.fields.size(); ++f) {
      const auto& [key, hv] = h.fields[f];
      const auto& [tkey, tv] = t.fields[f];
      if (key != tkey)
        return differ(where(h) + ": field " + std::to_string(f + 1) + " is " + key + " on the host, " + tkey +
                      " on the target");
      const std::vector<std::string_view> he = split(hv, ',');
      const std::vector<std::string_view> te = split(tv, ',');
      if (he.size() != te.size())
        return differ(where(h) + ", field " + key + ": host has " + std::to_string(he.size()) + " values, target " +
                      std::to_string(te.size()));
      const bool floats = is_float_field(key);
      for (size_t e = 0; e < he.size(); ++e) {
        const std::string name = he.size() > 1 ? key + "[" + std::to_string(e) + "]" : key;
        ++c.fields;
        if (floats) {
          uint32_t hb = 0;
          uint32_t tb = 0;
          parse_hex32(he[e], hb);
          parse_hex32(te[e], tb);
          if (!float_bits_equal(hb, tb))
            return differ(where(h) + ", field " + name + ": host " + text::hex(hb) + ", target " + text::hex(tb));
          if (is_nan_bits(hb)) {
            ++c.nan_fields;
            if (hb != tb) ++c.nan_bits_differ;
          }
        } else if (he[e] != te[e]) {
          return differ(where(h) + ", field " + name + ": host " + std::string(he[e]) + ", target " +
                        std::string(te[e]));
        }
      }
    }
    // Similarities of scored detections, to show the spread compared.
    bool scored = false;
    int similarity = -1;
    for (const auto& [key, value] : h.fields) {
      if (key == "op" && value == "detect") scored = true;
      if (key == "ret" && value != "00") scored = false;
      if (key == "sim") {
        uint32_t v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v, 16);
        if (ec == std::errc() && end == value.data() + value.size()) similarity = static_cast<int>(v);
      }
    }
    if (scored && similarity >= 0) {
      ++c.scored_detections;
      similarities.insert(similarity);
    }
  }
  if (host.records.size() != target.records.size())
    return differ("host has " + std::to_string(host.records.size()) + " records, target " +
                  std::to_string(target.records.size()) + "; the first " + std::to_string(n) + " agree");
  c.equal = true;
  c.distinct_similarities = static_cast<uint32_t>(similarities.size());
  if (!similarities.empty()) {
    c.similarity_min = *similarities.begin();
    c.similarity_max = *similarities.rbegin();
  }
  return c;
}

std::string summary_line(const comparison& c) {
  std::ostringstream s;
  s << "crosscheck: " << c.sequences << " sequences, " << c.calls << " calls, " << c.fields
    << " fields compared bit for bit (" << c.nan_fields << " NaN on both sides, " << c.nan_bits_differ
    << " of them with different NaN bits), " << c.scored_detections << " scored detections with "
    << c.distinct_similarities << " distinct similarities";
  if (c.similarity_min >= 0) s << " from " << c.similarity_min << " to " << c.similarity_max;
  s << ": host and Cortex-M4 agree";
  return s.str();
}

}  // namespace crosscheck
