// Parses the crosscheck records of one side (see sequences.h for the line
// format) and compares two sides: every value bit for bit, except that in
// floating-point fields any NaN equals any NaN, since the host's and the
// Cortex-M4's floating-point units produce different NaN bit patterns.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crosscheck {

struct record {
  int line = 0;      // line number in its file, from 1
  char kind = '\0';  // 'Q' sequence, 'C' call
  uint32_t sequence = 0;
  uint32_t call = 0;  // 0 for 'Q'
  std::string name;   // 'Q': the sequence name
  // 'C': key and value in line order; a value may list several elements
  // separated by commas.
  std::vector<std::pair<std::string, std::string>> fields;
};

struct record_set {
  std::vector<record> records;
  uint32_t sequences = 0;
  uint32_t calls = 0;
};

// Parses one side's records. Returns an empty string on success, otherwise
// one line naming `source`, the line and what is wrong. A run that stops
// before its end record, or whose end record's counts disagree with the
// records before it, is an error.
std::string parse_records(std::istream& in, const std::string& source, record_set& out);

// True for the fields holding single-precision bit patterns.
bool is_float_field(std::string_view key);

// Bit-for-bit equality with every NaN equal to every other NaN.
bool float_bits_equal(uint32_t a, uint32_t b);

struct comparison {
  bool equal = false;
  std::string mismatch;  // the first difference, when not equal
  uint32_t sequences = 0;
  uint32_t calls = 0;
  uint64_t fields = 0;           // single values compared
  uint64_t nan_fields = 0;       // of those, NaN on both sides
  uint64_t nan_bits_differ = 0;  // of those, with different bit patterns
  uint32_t scored_detections = 0;
  uint32_t distinct_similarities = 0;
  int similarity_min = -1;
  int similarity_max = -1;
};

// Compares the host's records with the target's, in order.
comparison compare_records(const record_set& host, const record_set& target);

// The one-line summary of a successful comparison.
std::string summary_line(const comparison& c);

}  // namespace crosscheck
