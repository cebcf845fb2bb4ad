// One bus trace format for vibrane-sim and vibrane-emu: the traces of one
// run, time stamps and PC dropped, are the same lines; a per-peripheral
// selection (--trace bus:I2C1,USART2) keeps exactly those peripherals'
// lines; an unknown peripheral is an option error naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu_test_support.h"
#include "exit_status.h"
#include "text_pattern.h"

namespace trace_compare_test {

using namespace emu_test;

// The bus lines of a trace without their time stamp and PC:
// "R I2C1 SR1 [0x40005414] 0x00000001".
std::vector<std::string> bus_lines(const std::string& err) {
  static const test_support::Pattern line_re(
      R"(^bus t=\d+\.\d{9} s: ([RW] \S+( \S+)? \[0x[0-9A-F]{8}\] 0x[0-9A-F]+)( pc=.*)?$)");
  std::vector<std::string> out;
  for (std::string line : lines_of(err)) {
    if (line.rfind("bus ", 0) != 0) continue;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const auto m = line_re.match(line);
    if (!m) {
      ADD_FAILURE() << "not a bus trace line: " << line;
      continue;
    }
    out.push_back((*m)[1]);
  }
  return out;
}

struct Traces {
  std::vector<std::string> sim, emu;
};

Traces trace_both(const std::string& selection) {
  const std::vector<std::string> args = {"--lines", "2", "--trace", selection};
  std::vector<std::string> emu_args = args;
  emu_args.insert(emu_args.begin(), firmware_image().string());  // before --trace's list
  const Result s = run(VIBRANE_SIM, args);
  const Result e = run(VIBRANE_EMU, emu_args);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(s.out, e.out);
  Traces t{bus_lines(s.err), bus_lines(e.err)};
  // The run ends with the last console line. vibrane-emu stops at the next
  // translated block, vibrane-sim at the next register access: that one
  // access (the transmitter's status read after the last byte) may be in
  // one trace and not in the other. Everything before it is the same.
  const auto last_status_read = [](std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() == b.size() + 1 && a.back().rfind("R USART2 SR ", 0) == 0) a.pop_back();
  };
  last_status_read(t.sim, t.emu);
  last_status_read(t.emu, t.sim);
  return t;
}

bool need_tools() { return fs::exists(firmware_image()) && !std::string(VIBRANE_SIM).empty(); }

TEST(BusTrace, BothToolsTraceTheSameAccessesAndTheSelectionKeepsItsPeripherals) {
  if (!need_tools()) GTEST_SKIP() << "needs the firmware image and vibrane-sim";
  const Traces all = trace_both("bus");
  ASSERT_GT(all.sim.size(), 100u);
  EXPECT_EQ(all.sim, all.emu);

  const Traces some = trace_both("bus:I2C1,USART2");
  EXPECT_EQ(some.sim, some.emu);
  std::vector<std::string> want;
  for (const std::string& l : all.sim)
    if (l.compare(2, 5, "I2C1 ") == 0 || l.compare(2, 7, "USART2 ") == 0) want.push_back(l);
  EXPECT_GT(want.size(), 50u);
  EXPECT_EQ(some.sim, want);
}

TEST(BusTrace, UnknownPeripheralIsAnOptionErrorNamingIt) {
  if (!need_tools()) GTEST_SKIP() << "needs the firmware image and vibrane-sim";
  for (const std::string& tool : {std::string(VIBRANE_SIM), std::string(VIBRANE_EMU)}) {
    SCOPED_TRACE(tool);
    std::vector<std::string> args = {"--trace", "bus:I2C1,I2C2", "--lines", "1"};
    if (tool == VIBRANE_EMU) args.insert(args.begin(), firmware_image().string());
    const Result r = run(tool, args);
    EXPECT_EQ(r.status, vibrane::kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--trace: unknown peripheral 'I2C2'"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
}

}  // namespace trace_compare_test
