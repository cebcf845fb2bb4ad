// Line selection: the conditions --where and --normal take (comparisons,
// "and", "or", quotes) and the columns and conditions a reader attaches to
// each sample.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "condition.h"
#include "recording.h"

namespace {

using recording::Options;
using recording::Reader;

// A recording of six lines; the x reading numbers them 1 to 6.
const std::string kRecording =
    "cfg,speed,label,x,y,z\n"
    "1,20,ok,1,0,0\n"
    "2,20,bad,2,0,0\n"
    "1,25,ok,3,0,0\n"
    "3,40,\"or\",4,0,0\n"
    "2,60.0,ok,5,0,0\n"
    "1,abc,and,6,0,0\n";

// The x readings of the lines that pass `where`, or the error.
std::variant<std::vector<int>, recording::Error> selected(const std::vector<std::string>& where) {
  Options o;
  o.where = where;
  o.columns = {"x", "y", "z"};
  auto opened = Reader::from_text(kRecording, o, "rec.csv");
  if (auto* e = std::get_if<recording::Error>(&opened)) return *e;
  auto all = recording::read_all(std::get<Reader>(opened));
  if (auto* e = std::get_if<recording::Error>(&all)) return *e;
  std::vector<int> xs;
  for (const auto& s : std::get<std::vector<recording::Sample>>(all)) xs.push_back(s.xyz[0]);
  return xs;
}

struct Selects {
  const char* name;
  std::vector<std::string> where;
  std::vector<int> lines;  // the x readings selected
};

void PrintTo(const Selects& c, std::ostream* os) { *os << c.name; }

class Selection : public ::testing::TestWithParam<Selects> {};

TEST_P(Selection, PassesTheLinesThatMeetIt) {
  const Selects& c = GetParam();
  auto got = selected(c.where);
  if (auto* e = std::get_if<recording::Error>(&got)) FAIL() << e->message;
  EXPECT_EQ(std::get<std::vector<int>>(got), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Conditions, Selection,
                         ::testing::ValuesIn(std::vector<Selects>{
                             // The forms --where always took.
                             {"equal_number", {"cfg=1"}, {1, 3, 6}},
                             {"equal_number_written_otherwise", {"speed=60"}, {5}},
                             {"equal_text", {"label=ok"}, {1, 3, 5}},
                             {"blanks_around", {" cfg = 2 "}, {2, 5}},
                             {"by_index", {"1=3"}, {4}},
                             {"every_filter_holds", {"cfg=1", "speed=20"}, {1}},
                             {"text_that_is_no_number_compared_as_text", {"speed=abc"}, {6}},
                             // Comparisons.
                             {"not_equal", {"cfg!=1"}, {2, 4, 5}},
                             {"at_least", {"speed>=25"}, {3, 4, 5}},
                             {"above", {"speed>25"}, {4, 5}},
                             {"below", {"speed<25"}, {1, 2}},
                             {"at_most", {"speed<=25"}, {1, 2, 3}},
                             {"a_field_that_is_no_number_is_never_in_order", {"speed<1000"}, {1, 2, 3, 4, 5}},
                             // "or" and "and", with "and" binding tighter.
                             {"or", {"cfg=2 or cfg=3"}, {2, 4, 5}},
                             {"or_in_capitals", {"cfg=2 OR cfg=3"}, {2, 4, 5}},
                             {"and", {"cfg=1 and speed>=25"}, {3}},
                             {"and_binds_tighter", {"cfg=1 and speed=20 or cfg=3"}, {1, 4}},
                             {"range", {"speed>=25 and speed<60"}, {3, 4}},
                             {"or_with_another_filter", {"cfg=1 or cfg=2", "speed=20"}, {1, 2}},
                             // Quotes keep a word or an operator in a value; a column name with
                             // spaces needs none.
                             {"quoted_word", {"label=\"or\""}, {4}},
                             {"quoted_word_or_other", {"label=\"and\" or label=\"or\""}, {4, 6}},
                             {"a_word_inside_a_value_is_no_keyword", {"label=order"}, {}},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refuses {
  const char* name;
  std::string where;
  std::string message;  // the whole message
};

void PrintTo(const Refuses& c, std::ostream* os) { *os << c.where; }

class BadCondition : public ::testing::TestWithParam<Refuses> {};

TEST_P(BadCondition, IsNamedBeforeAnyLineIsRead) {
  const Refuses& c = GetParam();
  auto got = selected({c.where});
  ASSERT_TRUE(std::holds_alternative<recording::Error>(got));
  EXPECT_EQ(std::get<recording::Error>(got).line, 0u);
  EXPECT_EQ(std::get<recording::Error>(got).message, c.message);
  Options o;
  o.where = {c.where};
  ASSERT_TRUE(recording::check(o).has_value());
  EXPECT_EQ(recording::check(o)->message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, BadCondition,
    ::testing::ValuesIn(std::vector<Refuses>{
        {"no_operator", "speed", "filter 'speed' is not COLUMN=VALUE"},
        {"no_operator_in_one_part", "cfg=1 or speed", "filter 'cfg=1 or speed': 'speed' is not COLUMN=VALUE"},
        {"empty_part", "cfg=1 or", "filter 'cfg=1 or': empty comparison"},
        {"empty_first_part", "and cfg=1", "filter 'and cfg=1': empty comparison"},
        {"order_needs_a_number", "speed<fast", "filter 'speed<fast': 'fast' is not a number, which < needs"},
        {"at_least_needs_a_number", "speed>=", "filter 'speed>=': '' is not a number, which >= needs"},
        {"no_column", "=3", "filter '=3': empty column name"},
        {"column_zero", "0>3", "filter '0>3': column index '0' is not a number from 1 up"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadCondition, UnknownColumnIsNamedAtTheHeader) {
  auto got = selected({"cfg=1 or spede>3"});
  ASSERT_TRUE(std::holds_alternative<recording::Error>(got));
  EXPECT_EQ(std::get<recording::Error>(got).line, 1u);
  EXPECT_EQ(std::get<recording::Error>(got).message, "filter on 'spede': no column named 'spede' in the header");
}

TEST(Condition, NamesItsColumnsOnceInTheOrderWritten) {
  auto parsed = recording::Condition::parse("cfg=1 or speed>3 and CFG=2 or \"label\"=x");
  ASSERT_TRUE(std::holds_alternative<recording::Condition>(parsed));
  EXPECT_EQ(std::get<recording::Condition>(parsed).column_names(), (std::vector<std::string>{"cfg", "speed", "label"}));
}

TEST(Attachments, GiveEachSampleItsColumnsAndConditions) {
  Options o;
  o.columns = {"x", "y", "z"};
  o.where = {"speed!=60"};
  o.attached_columns = {{"label", "--label"}, {"2", "--group"}};
  o.attached_conditions = {{"cfg=1", "--normal"}, {"speed>=25", "--fast"}};
  auto opened = Reader::from_text(kRecording, o, "rec.csv");
  ASSERT_TRUE(std::holds_alternative<Reader>(opened));
  Reader& reader = std::get<Reader>(opened);
  struct Seen {
    int x;
    std::string label, speed;
    bool normal, fast;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  recording::Sample s;
  while (reader.next(s) == recording::Status::sample) {
    seen.push_back({s.xyz[0], std::string(reader.attached_value(0)), std::string(reader.attached_value(1)),
                    reader.attached_holds(0), reader.attached_holds(1)});
  }
  const std::vector<Seen> want = {{1, "ok", "20", true, false},
                                  {2, "bad", "20", false, false},
                                  {3, "ok", "25", true, true},
                                  {4, "or", "40", false, true},
                                  {6, "and", "abc", true, false}};
  EXPECT_EQ(seen, want);
}

TEST(Attachments, ProblemsStartWithTheirRole) {
  struct Case {
    std::vector<Options::Attachment> columns, conditions;
    std::uint64_t line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"speeed", "--group"}}, {}, 1, "--group: no column named 'speeed' in the header"},
      {{}, {{"cfg", "--normal"}}, 0, "--normal 'cfg' is not COLUMN=VALUE"},
      {{}, {{"cgf=1", "--normal"}}, 1, "--normal on 'cgf': no column named 'cgf' in the header"},
      {{{"0", "--label"}}, {}, 0, "--label: column index '0' is not a number from 1 up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Options o;
    o.attached_columns = c.columns;
    o.attached_conditions = c.conditions;
    auto opened = Reader::from_text(kRecording, o, "rec.csv");
    recording::Error e;
    if (auto* bad = std::get_if<recording::Error>(&opened)) {
      e = *bad;
    } else {
      auto all = recording::read_all(std::get<Reader>(opened));
      ASSERT_TRUE(std::holds_alternative<recording::Error>(all));
      e = std::get<recording::Error>(all);
    }
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.message, c.message);
  }
}

}  // namespace
