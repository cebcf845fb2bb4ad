// The comparer must see a single flipped bit anywhere, accept only NaN for
// NaN, and refuse runs that are cut short or malformed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "hex.h"
#include "record_compare.h"
#include "sequences.h"

using namespace crosscheck;

namespace {

record_set parse_ok(const std::string& text) {
  std::istringstream in(text);
  record_set r;
  const std::string error = parse_records(in, "fixture", r);
  EXPECT_EQ(error, "");
  return r;
}

std::string parse_error(const std::string& text) {
  std::istringstream in(text);
  record_set r;
  return parse_records(in, "fixture", r);
}

const char kHead[] = "Q 1 demo\n";
const char kCall[] =
    "C 1 1 op=detect in=0000ABCD ret=00 sim=64 status=7F learn_count=0000000A "
    "feature_mean=3F800000,7FC00000,00000000 last_scale=4007AE14 scratch_hash=7FC00000\n";
const char kEnd[] = "E sequences=1 calls=1\n";

std::string fixture(const std::string& call) { return std::string(kHead) + call + kEnd; }

std::string replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct variant {
  const char* what;
  const char* from;
  const char* to;
  bool equal;
  const char* message;  // expected part of the mismatch text
};

TEST(RecordCompare, SingleValueVariants) {
  static const variant kVariants[] = {
      {"lowest bit of a float", "last_scale=4007AE14", "last_scale=4007AE15", false,
       "field last_scale: host 0x4007AE14, target 0x4007AE15"},
      {"sign of zero", "3F800000,7FC00000,00000000", "3F800000,7FC00000,80000000", false,
       "field feature_mean[2]: host 0x00000000, target 0x80000000"},
      {"NaN for NaN", "3F800000,7FC00000,", "3F800000,FFC00001,", true, ""},
      {"NaN for a number", "feature_mean=3F800000,", "feature_mean=7FC00000,", false,
       "field feature_mean[0]: host 0x3F800000, target 0x7FC00000"},
      {"infinity for NaN", "3F800000,7FC00000,", "3F800000,7F800000,", false, "feature_mean[1]"},
      {"NaN bits in a field that is no float", "scratch_hash=7FC00000", "scratch_hash=FFC00000", false,
       "field scratch_hash: host 7FC00000, target FFC00000"},
      {"status", "status=7F", "status=7E", false, "field status: host 7F, target 7E"},
      {"similarity", "sim=64", "sim=65", false, "sequence 1 \"demo\", call 1 (detect), field sim"},
      {"learn count", "learn_count=0000000A", "learn_count=0000000B", false, "field learn_count"},
      {"input buffer", "in=0000ABCD", "in=0000ABCC", false, "field in"},
      {"operation", "op=detect", "op=learn", false, "field op: host detect, target learn"},
      {"missing element", "3F800000,7FC00000,00000000", "3F800000,7FC00000", false, "host has 3 values, target 2"},
      {"field renamed", "last_scale=", "last_scala=", false, "is last_scale on the host, last_scala on the target"},
  };
  const record_set host = parse_ok(fixture(kCall));
  for (const variant& v : kVariants) {
    const record_set target = parse_ok(fixture(replace(kCall, v.from, v.to)));
    const comparison c = compare_records(host, target);
    EXPECT_EQ(c.equal, v.equal) << v.what;
    if (!v.equal) {
      EXPECT_NE(c.mismatch.find(v.message), std::string::npos) << v.what << ": " << c.mismatch;
    }
  }
}

TEST(RecordCompare, EveryBitOfEveryFloatElementCounts) {
  const record_set host = parse_ok(fixture(kCall));
  for (const char* value : {"3F800000", "4007AE14"}) {
    const uint32_t bits = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    for (int b = 0; b < 32; ++b) {
      // Records hold the bits as 8 digits without the "0x".
      const std::string flipped = text::hex(bits ^ (1u << b)).substr(2);
      const record_set target = parse_ok(fixture(replace(kCall, value, flipped)));
      EXPECT_FALSE(compare_records(host, target).equal) << value << " bit " << b;
    }
  }
}

TEST(RecordCompare, DifferentLengthsDiffer) {
  const std::string two = std::string(kHead) + kCall + replace(kCall, "C 1 1", "C 1 2") + "E sequences=1 calls=2\n";
  const comparison c = compare_records(parse_ok(fixture(kCall)), parse_ok(two));
  EXPECT_FALSE(c.equal);
  EXPECT_NE(c.mismatch.find("host has 2 records, target 3"), std::string::npos) << c.mismatch;
}

TEST(RecordCompare, MalformedRunsAreRefused) {
  static const struct {
    const char* what;
    std::string text;
    const char* error;
  } kCases[] = {
      {"cut short", std::string(kHead) + kCall, "without its end record"},
      {"empty", "", "without its end record"},
      {"wrong counts", std::string(kHead) + kCall + "E sequences=1 calls=2\n", "end record counts"},
      {"record after the end", fixture(kCall) + kCall, "after the end record"},
      {"overlong line marker", std::string(kHead) + "X record too long\n" + kEnd, "unknown record kind \"X\""},
      {"float not in hex", fixture(replace(kCall, "last_scale=4007AE14", "last_scale=2.12")),
       "not 8 hexadecimal digits"},
      {"call out of order", fixture(replace(kCall, "C 1 1", "C 1 3")), "out of order"},
      {"no calls", std::string(kHead) + "E sequences=1 calls=0\n", "no call records"},
      {"field without value", fixture(replace(kCall, "sim=64", "sim=")), "malformed field"},
  };
  for (const auto& c : kCases) {
    const std::string error = parse_error(c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": \"" << error << "\"";
  }
}

// The shared sequences, run here on the host: they parse, compare equal to
// themselves, and a NaN swapped for another NaN in them still compares equal
// while a flipped bit in a number does not.
std::string g_records;
void collect(const char* line) { g_records += line; }

TEST(RecordCompare, HostSequencesAgainstThemselves) {
  g_records.clear();
  const run_totals totals = run_all_sequences(&collect);
  const record_set host = parse_ok(g_records);
  EXPECT_EQ(host.sequences, totals.sequences);
  EXPECT_EQ(host.calls, totals.calls);

  const comparison same = compare_records(host, host);
  ASSERT_TRUE(same.equal) << same.mismatch;
  EXPECT_GT(same.nan_fields, 0u);
  EXPECT_GT(same.distinct_similarities, 20u);
  EXPECT_EQ(same.similarity_min, 0);
  EXPECT_EQ(same.similarity_max, 100);

  // Swap the first NaN feature mean for the other sign's NaN.
  const size_t nan_at = g_records.find(",7FC00000");
  ASSERT_NE(nan_at, std::string::npos);
  std::string swapped = g_records;
  swapped.replace(nan_at, 9, ",FFC00000");
  EXPECT_TRUE(compare_records(host, parse_ok(swapped)).equal);

  // Flip the lowest bit of the last scale in the last call record.
  const size_t scale_at = g_records.rfind("last_scale=4007AE14");
  ASSERT_NE(scale_at, std::string::npos);
  std::string flipped = g_records;
  flipped.replace(scale_at, 19, "last_scale=4007AE15");
  const comparison c = compare_records(host, parse_ok(flipped));
  EXPECT_FALSE(c.equal);
  EXPECT_NE(c.mismatch.find("field last_scale: host 0x4007AE14, target 0x4007AE15"), std::string::npos) << c.mismatch;
}

}  // namespace
