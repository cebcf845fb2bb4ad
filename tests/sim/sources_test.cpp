// The accelerometer's registers, the vibration generator and the fault
// syntax.
#include <gtest/gtest.h>

#include <cmath>

#include "board_test_support.h"
#include "sim/accelerometer.h"
#include "sim/faults.h"
#include "sim/signal.h"

namespace {

using namespace sim_test;

std::array<uint8_t, 6> read_outputs(sim::Accelerometer& a, uint8_t first = 0x28) {
  a.start(false);
  a.write(first);
  a.start(true);
  std::array<uint8_t, 6> out{};
  for (std::size_t i = first - 0x28u; i < 6; ++i) out[i] = a.read();
  a.stop();
  return out;
}

TEST(Accelerometer, OutputsReadZeroUntilStartedThenLatchOnOutxL) {
  sim::BoardOptions o = quiet();
  o.accel.signal = "unbalanced";
  o.accel.seed = 7;
  sim::Board b(o);
  auto& acc = b.accelerometer();
  EXPECT_EQ(read_outputs(acc), (std::array<uint8_t, 6>{}));
  EXPECT_EQ(acc.samples(), 0u);

  acc.start(false);
  acc.write(0x0F);
  acc.start(true);
  EXPECT_EQ(acc.read(), 0x22);
  acc.stop();
  acc.start(false);
  acc.write(0x10);
  acc.write(0x50);
  acc.stop();

  sim::SignalGenerator same(sim::parse_schedule("unbalanced"), 7);
  for (int i = 0; i < 3; ++i) {
    const auto bytes = read_outputs(acc);
    const sim::Sample want = *same.next();
    for (int axis = 0; axis < 3; ++axis) {
      const auto v = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * axis] | (bytes[2 * axis + 1] << 8)));
      EXPECT_EQ(v, want[static_cast<std::size_t>(axis)]);
    }
  }
  EXPECT_EQ(acc.samples(), 3u);
  // Reading from 0x29 on latches nothing new.
  read_outputs(acc, 0x29);
  EXPECT_EQ(acc.samples(), 3u);
  EXPECT_TRUE(b.reports().empty());
}

TEST(Accelerometer, IdentityCanBeOverridden) {
  sim::BoardOptions o = quiet();
  o.accel.who_am_i = 0x6B;
  sim::Board b(o);
  auto& acc = b.accelerometer();
  acc.start(false);
  acc.write(0x0F);
  acc.start(true);
  EXPECT_EQ(acc.read(), 0x6B);
}

// Standard deviation of one axis over `n` samples.
double spread(sim::SignalGenerator& g, std::size_t axis, int n) {
  double sum = 0, sq = 0;
  for (int i = 0; i < n; ++i) {
    const double v = (*g.next())[axis];
    sum += v;
    sq += v * v;
  }
  return std::sqrt(sq / n - (sum / n) * (sum / n));
}

TEST(Signal, UnbalancedHasAClearlyLargerRotationComponent) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    sim::SignalGenerator healthy(sim::parse_schedule("healthy"), 3), unbalanced(sim::parse_schedule("unbalanced"), 3),
        off(sim::parse_schedule("off"), 3);
    const double h = spread(healthy, axis, 2560), u = spread(unbalanced, axis, 2560), z = spread(off, axis, 2560);
    EXPECT_GT(u, 3 * h) << "axis " << axis;
    EXPECT_LT(z, h / 5) << "axis " << axis;
  }
}

TEST(Signal, DeterministicFromTheSeedAndFollowsTheSchedule) {
  sim::SignalGenerator a(sim::parse_schedule("healthy:2,unbalanced"), 11),
      b(sim::parse_schedule("healthy:2,unbalanced"), 11), c(sim::parse_schedule("healthy:2,unbalanced"), 12);
  bool differs = false;
  for (int i = 0; i < 512; ++i) {
    EXPECT_EQ(a.current_signal(), "healthy");
    const auto sa = *a.next();
    EXPECT_EQ(sa, *b.next());
    differs = differs || sa != *c.next();
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(a.current_signal(), "unbalanced");
}

struct BadText {
  const char* text;
  const char* message;
};

// The message with which `parse` refuses `text`; empty if it takes it.
template <class Parse>
std::string refusal(Parse parse, const char* text) {
  try {
    parse(text);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

class BadSchedule : public ::testing::TestWithParam<BadText> {};
TEST_P(BadSchedule, IsRefusedWithItsReason) {
  const std::string m = refusal([](const char* t) { sim::parse_schedule(t); }, GetParam().text);
  ASSERT_FALSE(m.empty()) << "accepted " << GetParam().text;
  EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
}
INSTANTIATE_TEST_SUITE_P(Signal, BadSchedule,
                         ::testing::Values(BadText{"", "empty"}, BadText{"wobbly", "unknown signal 'wobbly'"},
                                           BadText{"healthy:0", "not a count"}, BadText{"healthy:x", "not a count"},
                                           BadText{"healthy,unbalanced", "only the last"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class BadFault : public ::testing::TestWithParam<BadText> {};
TEST_P(BadFault, IsRefusedNamingTheFault) {
  const std::string m = refusal([](const char* t) { sim::parse_fault(t); }, GetParam().text);
  ASSERT_FALSE(m.empty()) << "accepted " << GetParam().text;
  EXPECT_NE(m.find(std::string("bad fault '") + GetParam().text + "'"), std::string::npos) << m;
  EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
}
INSTANTIATE_TEST_SUITE_P(
    Faults, BadFault,
    ::testing::Values(BadText{"i2c-nak", "unknown fault"}, BadText{"i2c-nack@", "nothing after"},
                      BadText{"i2c-nack@transfer=0", "counted from 1"}, BadText{"i2c-nack@transfer=x", "whole number"},
                      BadText{"i2c-nack@reg=0x100", "one-byte"}, BadText{"i2c-busy@transfer=3", "not a setting"},
                      BadText{"pll-no-lock@time=-1", "board seconds"}, BadText{"i2c-nack@transfer=2,reg=1", "not both"},
                      BadText{"uart-busy@time", "KEY=VALUE"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Faults, ParsedSettingsApplyAsWritten) {
  sim::Faults f({sim::parse_fault("i2c-nack@transfer=5"), sim::parse_fault("i2c-nack@reg=0x2A"),
                 sim::parse_fault("uart-busy@time=1.5")});
  EXPECT_FALSE(f.nack_address(4, 0));
  EXPECT_TRUE(f.nack_address(5, 0));
  EXPECT_TRUE(f.nack_register(0x2A, 0));
  EXPECT_FALSE(f.nack_register(0x2B, 0));
  EXPECT_FALSE(f.uart_busy(1'499'999'999'999));
  EXPECT_TRUE(f.uart_busy(1'500'000'000'000));
  EXPECT_FALSE(f.i2c_busy(0));
}

TEST(Faults, EachTellsItsFirstEffectOnceWhenItActs) {
  std::vector<std::string> told;
  sim::Faults f({sim::parse_fault("i2c-nack@transfer=2"), sim::parse_fault("uart-busy@time=1")},
                [&told](const sim::Fault& fault) { told.push_back(fault.text); });
  EXPECT_FALSE(f.nack_address(1, 0));          // another transfer
  EXPECT_FALSE(f.uart_busy(999'999'999'999));  // not yet active
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(f.nack_address(2, 0));
  EXPECT_TRUE(f.nack_address(2, 0));
  EXPECT_TRUE(f.uart_busy(1'000'000'000'000));
  EXPECT_TRUE(f.uart_busy(2'000'000'000'000));
  EXPECT_EQ(told, (std::vector<std::string>{"i2c-nack@transfer=2", "uart-busy@time=1"}));
}

}  // namespace
