// The Value Change Dump writer: the header and initial values, timestamps
// written once for the changes they carry, unchanged values left out,
// identifier codes past the 94 one-character ones, time order enforced,
// names a VCD cannot carry, and write errors named with the file.
#include "sim/vcd_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "run_program.h"

namespace {

const sim::VcdSignal kTwo[] = {{"LD2", false}, {"TX", true}};

TEST(VcdWriter, HeaderInitialValuesAndGroupedTimestamps) {
  const std::string path = test_support::write_temp("grouped.vcd", "");
  sim::VcdWriter vcd(path, "vcd-test", kTwo);
  vcd.change(0, 0, true);  // still time 0: no second "#0"
  vcd.change(5, 1, true);  // already high: nothing, not even the timestamp
  vcd.change(7, 1, false);
  vcd.change(7, 0, false);  // the same timestamp carries both
  vcd.change(9, 1, false);  // unchanged
  ASSERT_TRUE(vcd.finish(12));
  EXPECT_EQ(test_support::read_file(path),
            "$version vcd-test $end\n"
            "$timescale 1 ps $end\n"
            "$scope module board $end\n"
            "$var wire 1 ! LD2 $end\n"
            "$var wire 1 \" TX $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n"
            "$dumpvars\n"
            "0!\n"
            "1\"\n"
            "$end\n"
            "1!\n"
            "#7\n"
            "0\"\n"
            "0!\n"
            "#12\n");
}

TEST(VcdWriter, EndAtTheLastChangeWritesNoSecondTimestamp) {
  const std::string path = test_support::write_temp("end.vcd", "");
  sim::VcdWriter vcd(path, "vcd-test", kTwo);
  vcd.change(3, 0, true);
  ASSERT_TRUE(vcd.finish(3));
  const std::string text = test_support::read_file(path);
  EXPECT_TRUE(text.ends_with("$end\n#3\n1!\n")) << text;
}

TEST(VcdWriter, IdentifierCodesStayPrintableAndDistinct) {
  EXPECT_EQ(sim::VcdWriter::identifier(0), "!");
  EXPECT_EQ(sim::VcdWriter::identifier(93), "~");
  EXPECT_EQ(sim::VcdWriter::identifier(94), "!!");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < 94 * 94 + 200; ++i) {
    const std::string code = sim::VcdWriter::identifier(i);
    for (const char c : code) ASSERT_TRUE(c >= '!' && c <= '~') << i;
    ASSERT_TRUE(seen.insert(code).second) << "code " << code << " of signal " << i << " repeats";
  }
}

TEST(VcdWriter, ChangesGoingBackInTimeAreRefused) {
  const std::string path = test_support::write_temp("back.vcd", "");
  sim::VcdWriter vcd(path, "vcd-test", kTwo);
  vcd.change(100, 0, true);
  EXPECT_THROW(vcd.change(99, 0, false), std::logic_error);
  EXPECT_THROW(vcd.change(100, 2, false), std::logic_error);  // no third signal
  EXPECT_TRUE(vcd.finish(100));
}

TEST(VcdWriter, NamesWithSpacesOrNothingAreRefused) {
  const std::string path = test_support::write_temp("names.vcd", "");
  for (const char* name : {"I2C1 SCL", "", "tab\tname"}) {
    const sim::VcdSignal bad[] = {{name, false}};
    EXPECT_THROW(sim::VcdWriter(path, "vcd-test", bad), std::invalid_argument) << "'" << name << "'";
  }
}

TEST(VcdWriter, AFileThatCannotBeOpenedIsNamed) {
  try {
    sim::VcdWriter vcd("/nonexistent-folder/x.vcd", "vcd-test", kTwo);
    FAIL() << "opened a file in a folder that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot write /nonexistent-folder/x.vcd: No such file or directory");
  }
}

TEST(VcdWriter, AFullDiskIsReportedWithTheFile) {
  sim::VcdWriter vcd("/dev/full", "vcd-test", kTwo);
  for (uint64_t t = 1; t < 2000; ++t) vcd.change(t, 0, t & 1);
  EXPECT_FALSE(vcd.finish(2000));
  EXPECT_EQ(vcd.error(), "cannot write /dev/full: No space left on device");
}

}  // namespace
