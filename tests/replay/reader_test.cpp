// The recording reader: what it accepts, what it yields, and how it names
// each kind of bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <fstream>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include "recording.h"

namespace {

using recording::Options;
using recording::Reader;
using recording::Sample;

struct Want {
  int x, y, z;
  std::uint64_t line;
  std::uint32_t run = 0;
};

struct Good {
  const char* name;
  std::string text;
  Options options;
  std::vector<Want> samples;
};

struct Bad {
  const char* name;
  std::string text;
  Options options;
  std::uint64_t line;
  std::string message;  // the whole message
};

Options with_scale(double s) {
  Options o;
  o.scale = s;
  return o;
}

Options with_columns(std::vector<std::string> c) {
  Options o;
  o.columns = std::move(c);
  return o;
}

Options with_where(std::vector<std::string> w) {
  Options o;
  o.where = std::move(w);
  return o;
}

std::variant<std::vector<Sample>, recording::Error> read(const std::string& text, const Options& options) {
  auto opened = Reader::from_text(text, options, "rec.csv");
  if (auto* e = std::get_if<recording::Error>(&opened)) return *e;
  return recording::read_all(std::get<Reader>(opened));
}

// The same read the other ways a reader can take it: the general path
// alone (no shortcut for plain lines), and from a file, which is mapped.
Options general_path_only(Options o) {
  o.plain_line_shortcut = false;
  return o;
}

// Read ahead in chunks of a few bytes, so that even a short text spans many
// chunks and its lines fall on every side of their edges; `threads` 0: the
// reader reads each chunk itself.
Options read_ahead_in_small_chunks(Options o, unsigned threads) {
  o.read_ahead.chunk_bytes = 5;
  o.read_ahead.threads = threads;
  return o;
}

Options without_read_ahead(Options o) {
  o.read_ahead.enabled = false;
  return o;
}

std::variant<std::vector<Sample>, recording::Error> read_file(const std::string& text, const Options& options) {
  // Tests run in parallel processes: each its own file.
  const std::string path = ::testing::TempDir() + "reader_case_" + std::to_string(::getpid()) + ".csv";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  auto opened = Reader::open(path, options);
  std::variant<std::vector<Sample>, recording::Error> out = recording::Error{};
  if (auto* e = std::get_if<recording::Error>(&opened)) {
    out = *e;
  } else {
    out = recording::read_all(std::get<Reader>(opened));
  }
  ::unlink(path.c_str());
  return out;
}

// The same, taken through next_batch in batches of `size`.
std::variant<std::vector<Sample>, recording::Error> read_batched(const std::string& text, const Options& options,
                                                                 std::size_t size) {
  auto opened = Reader::from_text(text, options, "rec.csv");
  if (auto* e = std::get_if<recording::Error>(&opened)) return *e;
  Reader& reader = std::get<Reader>(opened);
  std::vector<Sample> all;
  std::vector<Sample> batch(size);
  for (;;) {
    const std::size_t n = reader.next_batch(batch.data(), size);
    all.insert(all.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == size) continue;
    Sample s;
    const recording::Status st = reader.next(s);
    if (st == recording::Status::sample) {
      all.push_back(s);
    } else if (st == recording::Status::end) {
      return all;
    } else {
      return reader.error();
    }
  }
}

const std::vector<Good>& good_cases() {
  static const std::vector<Good> cases = [] {
    std::vector<Good> c;
    c.push_back({"comma_no_header", "1,2,3\n-4,5,-6\n", {}, {{1, 2, 3, 1}, {-4, 5, -6, 2}}});
    c.push_back({"header_xyz", "x,y,z\n1,2,3\n", {}, {{1, 2, 3, 2}}});
    c.push_back({"semicolons", "x;y;z\n1;2;3\n", {}, {{1, 2, 3, 2}}});
    c.push_back({"white_space", "  1\t2   3  \n4 5 6\n", {}, {{1, 2, 3, 1}, {4, 5, 6, 2}}});
    c.push_back({"crlf_and_bom", "\xEF\xBB\xBFx,y,z\r\n1,2,3\r\n", {}, {{1, 2, 3, 2}}});
    c.push_back({"blank_lines_and_no_final_newline", "1,2,3\n\n \t\n4,5,6", {}, {{1, 2, 3, 1}, {4, 5, 6, 4}}});
    c.push_back({"spaces_quotes_plus", " \"1\" , 2 ,+3 \n", {}, {{1, 2, 3, 1}}});
    c.push_back({"quoted_header", "\"x\",\"y\",\"z\"\n7,8,9\n", {}, {{7, 8, 9, 2}}});
    c.push_back({"header_names_any_case", "t,label,X,Y,Z\n0.5,a,1,2,3\n", {}, {{1, 2, 3, 2}}});
    c.push_back({"header_names_in_other_order", "z,y,x\n1,2,3\n", {}, {{3, 2, 1, 2}}});
    c.push_back({"columns_by_index", "9,9,1,2,3\n", with_columns({"3", "4", "5"}), {{1, 2, 3, 1}}});
    c.push_back({"columns_by_name", "a,b,c,d\n1,2,3,4\n", with_columns({"d", "b", "a"}), {{4, 2, 1, 2}}});
    c.push_back({"columns_by_name_with_spaces",
                 "time s, ax , ay, az\n0,1,2,3\n",
                 with_columns({"ax", "ay", "az"}),
                 {{1, 2, 3, 2}}});
    c.push_back({"range_edges", "-32768,32767,-0\n", {}, {{-32768, 32767, 0, 1}}});
    c.push_back({"whole_numbers_written_as_decimals", "12.0,1e2,-3.000\n", {}, {{12, 100, -3, 1}}});
    // 1.004 * 256 = 257.024, -0.043 * 256 = -11.008, halves round away from zero.
    c.push_back({"scale_rounds_to_nearest",
                 "1.004,-0.043,0.001953125\n-0.001953125,0.4,-0.6\n",
                 with_scale(256),
                 {{257, -11, 1, 1}, {-1, 102, -154, 2}}});
    c.push_back({"scale_at_the_range_edges", "127.998,-128,0\n", with_scale(256), {{32767, -32768, 0, 1}}});
    c.push_back({"decimal_comma_with_semicolons", "0,5;1,25;-2\n", with_scale(2), {{1, 3, -4, 1}}});
    {
      Options o = with_where({"cfg=1", "speed = 20"});
      c.push_back({"where_compares_numbers",
                   "cfg,speed,x,y,z\n1,20,1,1,1\n2,20,2,2,2\n1,25,3,3,3\n1,20.0,4,4,4\n",
                   o,
                   {{1, 1, 1, 2}, {4, 4, 4, 5}}});
    }
    c.push_back(
        {"where_compares_text", "label,x,y,z\nok,1,1,1\nbad,2,2,2\n", with_where({"label=ok"}), {{1, 1, 1, 2}}});
    c.push_back({"where_by_index",
                 "1,5,5,5\n2,6,6,6\n",
                 [] {
                   Options o = with_where({"1=2"});
                   o.columns = {"2", "3", "4"};
                   return o;
                 }(),
                 {{6, 6, 6, 2}}});
    {
      Options o;
      o.skip = 1;
      o.limit = 2;
      c.push_back({"skip_and_limit", "1,1,1\n2,2,2\n3,3,3\n4,4,4\n", o, {{2, 2, 2, 2}, {3, 3, 3, 3}}});
    }
    {
      // The limit stops reading: the bad line after it is never looked at.
      Options o;
      o.limit = 1;
      c.push_back({"limit_stops_reading", "1,1,1\nbad\n", o, {{1, 1, 1, 1}}});
    }
    {
      Options o;
      o.run_column = "cfg";
      o.columns = {"x", "y", "z"};
      c.push_back({"run_column_counts_runs",
                   "cfg,x,y,z\n1,1,1,1\n1,2,2,2\n2,3,3,3\n1,4,4,4\n",
                   o,
                   {{1, 1, 1, 2, 0}, {2, 2, 2, 3, 0}, {3, 3, 3, 4, 1}, {4, 4, 4, 5, 2}}});
    }
    // Rows that the filter drops still need the right number of columns,
    // but their readings are not parsed.
    c.push_back({"filtered_rows_not_parsed", "k,x,y,z\n1,1,2,3\n2,a,b,c\n", with_where({"k=1"}), {{1, 2, 3, 2}}});
    return c;
  }();
  return cases;
}

const std::vector<Bad>& bad_cases() {
  static const std::vector<Bad> cases = [] {
    std::vector<Bad> c;
    c.push_back({"too_few_columns", "1,2,3\n4,5\n", {}, 2, "expected 3 columns, found 2"});
    c.push_back({"too_many_columns", "x,y,z\n1,2,3\n1,2,3,\n", {}, 3, "expected 3 columns, found 4"});
    c.push_back({"not_a_number", "1,2,3\n4,x5,6\n", {}, 2, "column 2: 'x5' is not a number"});
    c.push_back({"empty_field", "x,y,z\n1,,3\n", {}, 2, "column 2 (y): '' is not a number"});
    c.push_back({"above_range", "x,y,z\n1,32768,3\n", {}, 2, "column 2 (y): '32768' is outside -32768..32767"});
    c.push_back({"below_range", "1,2,-32769\n", {}, 1, "column 3: '-32769' is outside -32768..32767"});
    c.push_back({"huge_integer",
                 "1,2,99999999999999999999\n",
                 {},
                 1,
                 "column 3: '99999999999999999999' is outside -32768..32767"});
    c.push_back({"fraction_without_scale",
                 "1.5,2,3\n",
                 {},
                 1,
                 "column 1: '1.5' is not a whole number (values in physical units need a scale)"});
    c.push_back({"scaled_out_of_range", "x,y,z\n0,128.002,0\n", with_scale(256), 2,
                 "column 2 (y): '128.002' times 256 rounds to 32769, outside -32768..32767"});
    c.push_back({"scaled_nan", "nan,0,0\n", with_scale(256), 1, "column 1: 'nan' is not a number"});
    c.push_back({"scaled_infinity", "0,0,-inf\n", with_scale(256), 1, "column 3: '-inf' is not a number"});
    c.push_back(
        {"control_bytes_escaped", std::string("1,2,\x01\xff") + "\n", {}, 1, "column 3: '\\x01\\xff' is not a number"});
    c.push_back({"four_columns_without_names",
                 "1,2,3,4\n",
                 {},
                 1,
                 "4 columns and no header naming x, y and z: select the x, y, z columns"});
    c.push_back({"name_without_header", "1,2,3\n", with_columns({"x", "y", "z"}), 1,
                 "column 'x' is named, but the input has no header line"});
    c.push_back(
        {"unknown_name", "a,b,c\n1,2,3\n", with_columns({"a", "b", "w"}), 1, "no column named 'w' in the header"});
    c.push_back({"ambiguous_name", "x,X,y,z\n1,2,3,4\n", with_columns({"x", "y", "z"}), 1,
                 "column name 'x' is ambiguous: columns 1 and 2"});
    c.push_back({"index_beyond_columns", "1,2,3\n", with_columns({"1", "2", "7"}), 1,
                 "column 7 does not exist: the input has 3 columns"});
    c.push_back({"filter_on_missing_column", "x,y,z\n1,2,3\n", with_where({"speed=20"}), 1,
                 "filter on 'speed': no column named 'speed' in the header"});
    c.push_back(
        {"error_after_good_lines", "x,y,z\n1,2,3\n\n4,5,6\n7,8,nine\n", {}, 5, "column 3 (z): 'nine' is not a number"});
    c.push_back(
        {"line_too_long", "1,2,3\n" + std::string(2u << 20, '7') + "\n", {}, 2, "line longer than 1048576 bytes"});
    // Problems with the options themselves are not tied to a line.
    c.push_back({"two_columns", "1,2,3\n", with_columns({"1", "2"}), 0, "three columns are needed for x, y, z, got 2"});
    c.push_back(
        {"column_zero", "1,2,3\n", with_columns({"0", "1", "2"}), 0, "column index '0' is not a number from 1 up"});
    c.push_back({"empty_column", "1,2,3\n", with_columns({"1", " ", "2"}), 0, "empty column name"});
    c.push_back({"scale_zero", "1,2,3\n", with_scale(0), 0, "the scale must be a positive finite number, got 0"});
    c.push_back({"filter_without_equals", "1,2,3\n", with_where({"speed"}), 0, "filter 'speed' is not COLUMN=VALUE"});
    return c;
  }();
  return cases;
}

class Accepts : public ::testing::TestWithParam<Good> {};

TEST_P(Accepts, YieldsTheSamplesWithTheirLines) {
  const Good& c = GetParam();
  auto result = read(c.text, c.options);
  if (auto* e = std::get_if<recording::Error>(&result)) FAIL() << "line " << e->line << ": " << e->message;
  const auto& got = std::get<std::vector<Sample>>(result);
  ASSERT_EQ(got.size(), c.samples.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].xyz[0], c.samples[i].x) << "sample " << i;
    EXPECT_EQ(got[i].xyz[1], c.samples[i].y) << "sample " << i;
    EXPECT_EQ(got[i].xyz[2], c.samples[i].z) << "sample " << i;
    EXPECT_EQ(got[i].line, c.samples[i].line) << "sample " << i;
    EXPECT_EQ(got[i].run, c.samples[i].run) << "sample " << i;
  }
  for (const auto& [how, other] :
       {std::pair{"general path", read(c.text, general_path_only(c.options))},
        std::pair{"mapped file", read_file(c.text, c.options)},
        std::pair{"no read-ahead", read(c.text, without_read_ahead(c.options))},
        std::pair{"read ahead by the reader", read(c.text, read_ahead_in_small_chunks(c.options, 0))},
        std::pair{"read ahead by two threads", read(c.text, read_ahead_in_small_chunks(c.options, 2))}}) {
    ASSERT_TRUE(std::holds_alternative<std::vector<Sample>>(other)) << how;
    const auto& o = std::get<std::vector<Sample>>(other);
    ASSERT_EQ(o.size(), got.size()) << how;
    for (std::size_t i = 0; i < o.size(); ++i) {
      EXPECT_EQ(o[i].xyz, got[i].xyz) << how << ", sample " << i;
      EXPECT_EQ(o[i].line, got[i].line) << how << ", sample " << i;
      EXPECT_EQ(o[i].run, got[i].run) << how << ", sample " << i;
    }
  }
  if (c.options.run_column) return;
  for (std::size_t size : {1u, 2u, 64u}) {
    auto batched = read_batched(c.text, c.options, size);
    ASSERT_TRUE(std::holds_alternative<std::vector<Sample>>(batched)) << "batches of " << size;
    const auto& b = std::get<std::vector<Sample>>(batched);
    ASSERT_EQ(b.size(), got.size()) << "batches of " << size;
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].xyz, got[i].xyz) << "batches of " << size << ", sample " << i;
      EXPECT_EQ(b[i].line, got[i].line) << "batches of " << size << ", sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recording, Accepts, ::testing::ValuesIn(good_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Rejects : public ::testing::TestWithParam<Bad> {};

TEST_P(Rejects, NamesTheLineAndTheReason) {
  const Bad& c = GetParam();
  auto result = read(c.text, c.options);
  ASSERT_TRUE(std::holds_alternative<recording::Error>(result)) << "accepted";
  const auto& e = std::get<recording::Error>(result);
  EXPECT_EQ(e.line, c.line);
  EXPECT_EQ(e.message, c.message);
  EXPECT_EQ(e.message.find('\n'), std::string::npos);
  for (const auto& [how, other] :
       {std::pair{"batches of 2", read_batched(c.text, c.options, 2)},
        std::pair{"general path", read(c.text, general_path_only(c.options))},
        std::pair{"mapped file", read_file(c.text, c.options)},
        std::pair{"no read-ahead", read(c.text, without_read_ahead(c.options))},
        std::pair{"read ahead by the reader", read(c.text, read_ahead_in_small_chunks(c.options, 0))},
        std::pair{"read ahead by two threads", read(c.text, read_ahead_in_small_chunks(c.options, 2))},
        std::pair{"read ahead, batches of 2", read_batched(c.text, read_ahead_in_small_chunks(c.options, 2), 2)}}) {
    ASSERT_TRUE(std::holds_alternative<recording::Error>(other)) << how;
    EXPECT_EQ(std::get<recording::Error>(other).line, c.line) << how;
    EXPECT_EQ(std::get<recording::Error>(other).message, c.message) << how;
  }
}

INSTANTIATE_TEST_SUITE_P(Recording, Rejects, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, StaysAtItsErrorOnceFailed) {
  auto opened = Reader::from_text("1,2,3\n4,5\n6,7,8\n", {}, "rec.csv");
  Reader& r = std::get<Reader>(opened);
  Sample s;
  ASSERT_EQ(r.next(s), recording::Status::sample);
  ASSERT_EQ(r.next(s), recording::Status::error);
  EXPECT_EQ(r.next(s), recording::Status::error);
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_EQ(recording::describe(r.error(), r.name()), "rec.csv:2: expected 3 columns, found 2");
}

TEST(Reader, ReportsTheRunValueOfEachSample) {
  Options o;
  o.run_column = "2";
  o.columns = {"3", "4", "5"};
  auto opened = Reader::from_text("a,p,1,1,1\nb,q,2,2,2\n", o);
  Reader& r = std::get<Reader>(opened);
  Sample s;
  ASSERT_EQ(r.next(s), recording::Status::sample);
  EXPECT_EQ(r.run_value(), "p");
  ASSERT_EQ(r.next(s), recording::Status::sample);
  EXPECT_EQ(r.run_value(), "q");
  EXPECT_EQ(s.run, 1u);
}

// Enough lines to need several reads of a pipe's blocks; each line's values
// encode its number so that any lost or split line shows. A file is mapped
// whole, a pipe read block by block: both must give every line.
class LargeInput : public ::testing::TestWithParam<bool> {};

TEST_P(LargeInput, GivesEveryLineWhetherMappedOrReadInBlocks) {
  const bool through_pipe = GetParam();
  std::string text = "x,y,z\r\n";
  for (int i = 0; i < 200000; ++i) {
    text +=
        std::to_string(i % 30000) + ", " + std::to_string(-(i % 32768)) + "," + std::to_string((i * 7) % 1000) + "\r\n";
  }
  const std::string path = ::testing::TempDir() + "reader_blocks_" + std::to_string(::getpid()) + ".csv";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  std::variant<std::vector<Sample>, recording::Error> all = recording::Error{};
  if (through_pipe) {
    // Standard input made the read end of a pipe that a thread fills.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int saved_stdin = ::dup(0);
    ASSERT_GE(::dup2(ends[0], 0), 0);
    ::close(ends[0]);
    std::thread writer([&] {
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    {
      auto opened = Reader::open("-", {});
      ASSERT_TRUE(std::holds_alternative<Reader>(opened));
      all = recording::read_all(std::get<Reader>(opened));
    }
    // Put standard input back first: should the reader have stopped early,
    // the writer's next write then fails instead of waiting forever.
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    writer.join();
  } else {
    auto opened = Reader::open(path, {});
    ASSERT_TRUE(std::holds_alternative<Reader>(opened));
    all = recording::read_all(std::get<Reader>(opened));
  }
  if (auto* e = std::get_if<recording::Error>(&all)) FAIL() << "line " << e->line << ": " << e->message;
  ASSERT_TRUE(std::holds_alternative<std::vector<Sample>>(all));
  const auto& samples = std::get<std::vector<Sample>>(all);
  ASSERT_EQ(samples.size(), 200000u);
  for (int i = 0; i < 200000; ++i) {
    const Sample& s = samples[static_cast<std::size_t>(i)];
    ASSERT_EQ(s.line, static_cast<std::uint64_t>(i) + 2) << i;
    ASSERT_EQ(s.xyz[0], i % 30000) << i;
    ASSERT_EQ(s.xyz[1], -(i % 32768)) << i;
    ASSERT_EQ(s.xyz[2], (i * 7) % 1000) << i;
  }
  ::unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Reader, LargeInput, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "pipe" : "mapped_file"; });

// Plain lines are read 64 bytes of text at a time, the separators and line
// ends found for the whole window at once. Each line of another form is
// put at every offset of a window among plain lines (preceding lines of
// every length, so that it starts, or runs over, anywhere), and the
// shortcut must give the general path's samples and first error.
TEST(Reader, PlainLinesReadByWindowsGiveWhatTheGeneralPathGives) {
  const char* const others[] = {
      "1,2,3",
      "-1,-22,-333",
      "32767,-32768,0",
      "32768,1,1",
      "-32769,1,1",
      "123456,1,1",
      "000001,2,3",
      "00000,-0,-00",
      "1,2,3\r",
      "1,,3",
      ",1,2",
      "1,2,",
      "-,1,2",
      "1,-,2",
      "1,2,-",
      "1,2,-\r",
      "1,2,3,4",
      "1,2",
      " 1,2,3",
      "1 ,2,3",
      "1,2,3 ",
      "\"1\",2,3",
      "+1,2,3",
      "1.0,2,3",
      "1,2,\r3",
      "1\r,2,3",
      "1;2;3",
      "",
      "\r",
      "1,2,3\r\r",
      "1--2,3,4",
      "12-3,4,5",
      "1,2,3-",
      "99999,0,0",
      "-99999,0,0",
      "4,5,6\t",
      "9999,-9999,10000",
      "-0001,0000,-1234",
      "1,12345,-12",
      "1a,2,3",
      "1,2,3a",
      "12,3/,4",
      "1,2,:",
      "1,2,0000000000000000000000000000000000000000000000000000000000000000000000003",
  };
  for (const char* other : others) {
    for (int offset = 0; offset < 80; ++offset) {
      // Lines of 1 to 17 bytes ("7,8,9" padded with digits) before it.
      std::string text = "x,y,z\n";
      for (int left = offset; left > 0;) {
        const int length = std::min(left, 17);
        std::string line = length < 6 ? std::string(static_cast<std::size_t>(length) - 1, '\n')
                                      : "7,8," + std::string(static_cast<std::size_t>(length) - 5, '9');
        text += line + "\n";
        left -= length;
      }
      text += std::string(other) + "\n";
      for (int i = 0; i < 40; ++i) text += std::to_string(i * 37 % 2000 - 1000) + ",-" + std::to_string(i) + ",5\n";
      const auto want = read(text, general_path_only({}));
      const auto got = read(text, {});
      const std::string where = std::string("line \"") + other + "\" after " + std::to_string(offset) + " bytes";
      ASSERT_EQ(got.index(), want.index()) << where;
      if (const auto* e = std::get_if<recording::Error>(&want)) {
        EXPECT_EQ(std::get<recording::Error>(got).line, e->line) << where;
        EXPECT_EQ(std::get<recording::Error>(got).message, e->message) << where;
        continue;
      }
      const auto& w = std::get<std::vector<Sample>>(want);
      const auto& g = std::get<std::vector<Sample>>(got);
      ASSERT_EQ(g.size(), w.size()) << where;
      for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_EQ(g[i].xyz, w[i].xyz) << where << ", sample " << i;
        ASSERT_EQ(g[i].line, w[i].line) << where << ", sample " << i;
      }
    }
  }
}

TEST(Reader, NamesAFileThatCannotBeOpened) {
  auto opened = Reader::open("/nonexistent/dir/rec.csv", {});
  ASSERT_TRUE(std::holds_alternative<recording::Error>(opened));
  const auto& e = std::get<recording::Error>(opened);
  EXPECT_EQ(recording::describe(e, "/nonexistent/dir/rec.csv"),
            "/nonexistent/dir/rec.csv: cannot open: No such file or directory");
}

}  // namespace
