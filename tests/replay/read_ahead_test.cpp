// The recording reader's read-ahead of text held in memory: long inputs cut
// into many chunks, read by worker threads, must give the samples, line
// numbers and first error of the general path, taken as views or one
// sample at a time, with a limit, and when the reader is dropped early.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "line_source.h"
#include "recording.h"

namespace {

using recording::Options;
using recording::Reader;
using recording::Sample;

struct Outcome {
  std::vector<Sample> samples;
  bool failed = false;
  recording::Error error;
  std::uint64_t lines_read = 0;
};

enum class Taken { views, one_by_one };

Outcome read(const std::string& text, const Options& options, Taken taken) {
  Outcome o;
  auto opened = Reader::from_text(text, options, "rec.csv");
  Reader& reader = std::get<Reader>(opened);
  for (;;) {
    if (taken == Taken::views) {
      const std::span<const Sample> view = reader.next_samples(1000);
      if (!view.empty()) {
        o.samples.insert(o.samples.end(), view.begin(), view.end());
        continue;
      }
    }
    Sample s;
    const recording::Status st = reader.next(s);
    if (st == recording::Status::sample) {
      o.samples.push_back(s);
      continue;
    }
    o.failed = st == recording::Status::error;
    if (o.failed) o.error = reader.error();
    o.lines_read = reader.lines_read();
    return o;
  }
}

Options general_path() {
  Options o;
  o.plain_line_shortcut = false;
  return o;
}

// The first chunks are smaller than the rest: with 48 bytes, 6, 6, 12, 24,
// so that lines fall across every kind of edge.
Options read_ahead(unsigned threads, std::size_t chunk_bytes = 4096) {
  Options o;
  o.read_ahead.chunk_bytes = chunk_bytes;
  o.read_ahead.threads = threads;
  return o;
}

// Plain lines whose readings encode the line, with other lines put in at
// `extras` (every `every` lines): blank lines, lines with blanks or quotes
// around a reading (read on the general path), CR LF ends.
std::string lines(int count, int every, const std::vector<std::string>& extras) {
  std::string text = "x,y,z\n";
  for (int i = 0; i < count; ++i) {
    if (every > 0 && i % every == every - 1) text += extras[static_cast<std::size_t>(i / every) % extras.size()];
    text += std::to_string(i % 30000) + "," + std::to_string(-(i % 32768)) + "," + std::to_string((i * 7) % 1000);
    text += i % 5 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// Each case makes its text when it runs: made for every case when the
// cases are listed, they cost each run of this program (one per test under
// CTest) seconds under the sanitizers.
struct Case {
  const char* name;
  std::string (*text)();
  std::optional<std::uint64_t> limit;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"plain_lines", [] { return lines(60000, 0, {}); }, std::nullopt},
      {"other_lines_between",
       [] {
         return lines(60000, 997, {"\n", " 1 ,2,3\n", "\"4\",5,6\n", " \t\r\n"});
       },
       std::nullopt},
      {"limit", [] { return lines(60000, 0, {}); }, 41234},
      {"first_of_two_errors",
       [] {
         return lines(60000, 20011, {"1,2,3,4\n", "1,2,x\n"});
       },
       std::nullopt},
      {"error_past_the_limit", [] { return lines(60000, 30011, {"1,2\n"}); }, 30000},
      {"reading_out_of_range", [] { return lines(60000, 45000, {"1,40000,3\n"}); }, std::nullopt},
      {"no_final_newline", [] { return lines(30000, 0, {}) + "7,8,9"; }, std::nullopt},
      {"line_too_long",
       [] {
         std::string long_line = lines(30000, 0, {});
         long_line += std::string(recording::LineSource::kMaxLine + 10, '1') + "\n" + lines(20000, 0, {});
         return long_line;
       },
       std::nullopt},
  };
  return c;
}

class ReadAhead : public ::testing::TestWithParam<Case> {};

TEST_P(ReadAhead, GivesWhatTheGeneralPathGives) {
  const Case& c = GetParam();
  const std::string text = c.text();
  Options general = general_path();
  general.limit = c.limit;
  const Outcome want = read(text, general, Taken::one_by_one);
  ASSERT_GT(want.samples.size(), 10000u);
  for (const auto& [threads, chunk_bytes] : {std::pair{0u, 4096u}, {1u, 4096u}, {3u, 4096u}, {3u, 48u}}) {
    for (Taken taken : {Taken::views, Taken::one_by_one}) {
      Options o = read_ahead(threads, chunk_bytes);
      o.limit = c.limit;
      const Outcome got = read(text, o, taken);
      const std::string how = std::to_string(threads) + " threads, chunks of " + std::to_string(chunk_bytes) +
                              " bytes, " + (taken == Taken::views ? "views" : "one by one");
      ASSERT_EQ(got.samples.size(), want.samples.size()) << how;
      for (std::size_t i = 0; i < got.samples.size(); ++i) {
        ASSERT_EQ(got.samples[i].xyz, want.samples[i].xyz) << how << ", sample " << i;
        ASSERT_EQ(got.samples[i].line, want.samples[i].line) << how << ", sample " << i;
      }
      EXPECT_EQ(got.failed, want.failed) << how;
      EXPECT_EQ(got.error.line, want.error.line) << how;
      EXPECT_EQ(got.error.message, want.error.message) << how;
      EXPECT_EQ(got.lines_read, want.lines_read) << how;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadAhead, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader dropped after its first samples stops its workers, which may be
// waiting for room or in the middle of a chunk.
TEST(ReadAheadWorkers, StopWhenTheReaderIsDroppedEarly) {
  const std::string text = lines(100000, 0, {});
  for (std::size_t taken : {1u, 5000u}) {
    auto opened = Reader::from_text(text, read_ahead(3), "rec.csv");
    Reader& reader = std::get<Reader>(opened);
    Sample first;
    ASSERT_EQ(reader.next(first), recording::Status::sample);  // the header, then the first line
    std::size_t n = 0;
    while (n < taken) {
      const std::span<const Sample> view = reader.next_samples(taken - n);
      ASSERT_FALSE(view.empty());
      n += view.size();
    }
    EXPECT_EQ(reader.lines_read(), taken + 2);
  }
}

}  // namespace
