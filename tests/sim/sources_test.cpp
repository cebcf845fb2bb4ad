// The accelerometer's registers, the vibration generator and the fault
// syntax.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <vector>

#include "board_test_support.h"
#include "sim/accelerometer.h"
#include "sim/faults.h"
#include "sim/firmware_sampling.h"
#include "sim/output_data_rate.h"
#include "sim/signal.h"

namespace sources_test {

using namespace sim_test;

// Follows the bus sequence of a register read: a start for writing, the register address, a second
// start for reading, then the bytes. The six outputs lie at 0x28 to 0x2D, low byte before high for
// x, y and z. Reading them in one transfer depends on the sensor moving to the next address after
// each byte.
std::array<uint8_t, 6> read_outputs(sim::Accelerometer& a, uint8_t first = 0x28) {
  a.start(false);
  a.write(first);
  a.start(true);
  std::array<uint8_t, 6> out{};
  // The index is the distance from 0x28, so a read that begins later keeps each byte in its usual
  // place and leaves the skipped ones 0.
  for (std::size_t i = first - 0x28u; i < 6; ++i) out[i] = a.read();
  a.stop();
  return out;
}

// One byte per transfer, so the result does not depend on the auto-increment setting. The tests
// also use this to let board time pass between the two bytes of an axis.
uint8_t read_register(sim::Accelerometer& a, uint8_t reg) {
  a.start(false);
  a.write(reg);
  a.start(true);
  const uint8_t v = a.read();
  a.stop();
  return v;
}

// The first byte written selects the register and the second is its value; both belong to one
// transfer, with no second start.
void write_register(sim::Accelerometer& a, uint8_t reg, uint8_t value) {
  a.start(false);
  a.write(reg);
  a.write(value);
  a.stop();
}

// Joins the low and high byte and takes the 16 bits as signed: 0x34 and 0xFF give 0xFF34, which is
// -204.
int16_t axis_of(const std::array<uint8_t, 6>& bytes, std::size_t axis) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * axis] | (bytes[2 * axis + 1] << 8)));
}

// 208 Hz: the n-th update (from 0) comes n + 1 periods of 1/208 s after the
// control write, to the picosecond rounded down.
uint64_t at_208_hz(uint64_t n) { return (n + 1) * 1'000'000'000'000ull / 208; }

TEST(OutputDataRate, ControlCodesGiveTheFamilysRates) {
  const double want[] = {0, 12.5, 26, 52, 104, 208, 416, 833, 1660, 3330, 6660};
  for (unsigned code = 0; code < 16; ++code) {
    // The rate code sits in the upper four bits of the control value: code 5 is 0x50 and gives 208
    // Hz.
    const auto rate = sim::odr::rate_of_control(static_cast<uint8_t>(code << 4));
    // Codes 11 to 15 give no rate. Going on to the next code here also keeps the index within the
    // 11 entries of `want`.
    if (code > 10) {
      EXPECT_FALSE(rate) << code;
      continue;
    }
    ASSERT_TRUE(rate) << code;
    EXPECT_EQ(rate->hz(), want[code]) << code;
  }
  // A Rate counts hundredths of a hertz, so 20800 is 208 Hz and a rate such as 12.5 Hz stays a
  // whole number.
  const sim::odr::Rate r208{20800};
  // Update 0 comes at 4,807,692,307 ps, rounded down, and update 207 at exactly one second, where
  // nothing is rounded. With ten million the product in at_208_hz is about 1e19, still within 64
  // bits; twenty million would exceed them.
  for (uint64_t n : {0ull, 1ull, 207ull, 208ull, 1'000'000ull, 10'000'000ull}) {
    EXPECT_EQ(sim::odr::update_offset_ps(n, r208), at_208_hz(n)) << n;
    const uint64_t t = at_208_hz(n);
    EXPECT_EQ(sim::odr::updates_by(t, r208), n + 1) << n;  // the update at t counts
    // One picosecond earlier the update has not come yet, so counting updates and computing their
    // times must round in agreement.
    EXPECT_EQ(sim::odr::updates_by(t - 1, r208), n) << n;
  }
  EXPECT_EQ(sim::odr::updates_by(1'000'000'000'000ull, sim::odr::Rate{}), 0u);  // powered down
}

// A board whose sensor has just been set to 208 Hz, together with a second generator that computes
// what the sensor should show. Times passed to `at` count from the control write. `acc` refers
// into `b`, which is declared first and therefore exists when `acc` is bound.
struct Started {
  explicit Started(sim::BoardOptions o = quiet()) : b(o), acc(b.accelerometer()) {
    // Starting 3 ms into board time makes the time since the control write differ from the board
    // time, so a mix-up of the two would show.
    after(b, 3 * kMs);
    write_register(acc, 0x10, 0x50);
    // Taken directly after the control write, because the updates are counted from that moment.
    start = b.now_ps();
    // The callback keeps a pointer to this object, so a Started has to stay where it was built: a
    // copy would leave the sensor reporting to the first one.
    acc.on_output_read([this](const sim::Accelerometer::OutputRead& r) { reads.push_back(r); });
  }
  // The generator takes two times, the board time and the time since the sensor started; both are
  // those of update `n`.
  sim::Sample machine(uint64_t n) { return generator.sample(start + at_208_hz(n), at_208_hz(n)); }
  void at(uint64_t since_start_ps) { b.advance_to_ps(start + since_start_ps); }

  sim::Board b;
  sim::Accelerometer& acc;
  uint64_t start = 0;
  // Signal and seed have to agree with the ones the board uses, or `machine` would predict other
  // samples than the sensor returns.
  sim::SignalGenerator generator{sim::parse_schedule("healthy"), 1};
  std::vector<sim::Accelerometer::OutputRead> reads;
};

TEST(Accelerometer, OutputsHoldTheLatestUpdateFromOnePeriodAfterTheRateIsSet) {
  Started s;
  EXPECT_EQ(read_register(s.acc, 0x0F), 0x22);
  EXPECT_EQ(read_register(s.acc, 0x10), 0x50);
  // Nothing before the first update, one period after the control write.
  s.at(at_208_hz(0) - kUs);  // (board time moves in whole core cycles)
  // All zeros: the outputs hold no sample until the first update, and the read is recorded with
  // kNoUpdate.
  EXPECT_EQ(read_outputs(s.acc), (std::array<uint8_t, 6>{}));
  ASSERT_FALSE(s.reads.empty());
  EXPECT_EQ(s.reads.back().update, sim::Accelerometer::kNoUpdate);
  // Then each read shows the latest update, repeated until the next one;
  // updates nobody read are skipped.
  for (const auto& [when, update] : std::vector<std::pair<uint64_t, uint64_t>>{
           {at_208_hz(0), 0}, {at_208_hz(1) - kUs, 0}, {at_208_hz(1), 1}, {at_208_hz(6) + 5 * kUs, 6}}) {
    // The times step through update 0, the same update just before the next one is due, update 1,
    // and then update 6, which passes over 2 to 5. They only increase, since the board moves
    // forward.
    s.at(when);
    const auto bytes = read_outputs(s.acc);
    for (std::size_t axis = 0; axis < 3; ++axis) EXPECT_EQ(axis_of(bytes, axis), s.machine(update)[axis]) << update;
    EXPECT_EQ(s.reads.back().update, static_cast<int64_t>(update));
  }
  EXPECT_EQ(s.acc.updates_fetched(), 3u);  // 0, 1 and 6; the repeat fetched nothing
  // If neighbouring samples were equal, the loop above could not tell a stale output from a fresh
  // one.
  EXPECT_NE(s.machine(0), s.machine(1));
  EXPECT_TRUE(s.b.reports().empty());
}

TEST(Accelerometer, AnUpdateBetweenTheTwoByteReadsTearsTheAxisUnlessBduIsSet) {
  for (const bool bdu : {false, true}) {
    SCOPED_TRACE(bdu);
    Started s;
    // 0x40 is BDU, which holds an axis until both of its bytes are read; 0x04 keeps auto-increment
    // on, which read_outputs needs.
    if (bdu) write_register(s.acc, 0x12, 0x44);
    // The low byte is read 10 us before update 2 and the high byte 10 us after it, so the update
    // falls between the two halves of x.
    s.at(at_208_hz(2) - 10 * kUs);
    const uint8_t low = read_register(s.acc, 0x28);
    s.at(at_208_hz(2) + 10 * kUs);
    const uint8_t high = read_register(s.acc, 0x29);
    const auto before = static_cast<uint16_t>(s.machine(1)[0]), after_update = static_cast<uint16_t>(s.machine(2)[0]);
    // The high bytes of the two samples must differ, or a torn value would look like a whole one.
    ASSERT_NE(before >> 8, after_update >> 8);
    EXPECT_EQ(low, before & 0xFF);
    // With samples 0x01F0 and then 0x0205, for example, the two reads give 0xF0 and 0x02 without
    // BDU, a value the sensor never measured, and 0xF0 and 0x01 with it.
    EXPECT_EQ(high, (bdu ? before : after_update) >> 8);
    // With BDU the axis takes the next update after its high byte was
    // read; the other axes took update 2 all along.
    EXPECT_EQ(axis_of(read_outputs(s.acc), 0), static_cast<int16_t>(bdu ? before : after_update));
    // 0x2B is the high byte of y. No byte of y had been read before update 2, so BDU holds nothing
    // back there.
    EXPECT_EQ(read_register(s.acc, 0x2B), static_cast<uint16_t>(s.machine(2)[1]) >> 8);
    s.at(at_208_hz(3));
    // The six-byte read above completed the x pair, so update 3 reaches x in both settings.
    EXPECT_EQ(read_register(s.acc, 0x28), static_cast<uint16_t>(s.machine(3)[0]) & 0xFF);
    EXPECT_TRUE(s.b.reports().empty());
  }
}

TEST(Accelerometer, AutoIncrementFollowsIfInc) {
  Started s;
  s.at(at_208_hz(0));
  const auto x = static_cast<uint16_t>(s.machine(0)[0]);
  // Low and high byte must differ, because the test tells the two modes apart by which of them
  // comes second.
  ASSERT_NE(x & 0xFF, x >> 8);
  EXPECT_EQ(read_outputs(s.acc)[1], x >> 8);  // from reset: 0x28, 0x29, ...
  // Clears auto-increment, so that every byte of a longer read comes from the address written at
  // the start.
  write_register(s.acc, 0x12, 0x00);
  EXPECT_EQ(read_register(s.acc, 0x12), 0x00);
  EXPECT_EQ(read_outputs(s.acc)[1], x & 0xFF);  // 0x28 again and again
  EXPECT_TRUE(s.b.reports().empty());
}

TEST(Accelerometer, PowerDownAndCodesNotAllowed) {
  sim::BoardOptions o = quiet();
  // On a lenient board the refused code gives a warning, and the test can go on to look at the
  // sensor's state.
  o.strict = false;
  sim::Board b(o);
  auto& acc = b.accelerometer();
  write_register(acc, 0x10, 0x00);
  // At 208 Hz, 100 ms would hold about 20 updates; code 0 must give none, and without a report,
  // since powering down is allowed.
  after(b, 100 * kMs);
  EXPECT_EQ(read_outputs(acc), (std::array<uint8_t, 6>{}));
  EXPECT_FALSE(acc.running());
  EXPECT_TRUE(b.reports().empty());
  // 0xB0 carries code 11, the first one without a rate. It is reported and does not start the
  // sensor.
  write_register(acc, 0x10, 0xB0);
  EXPECT_TRUE(reported(b, "output data rate code 0xB is not allowed"));
  EXPECT_FALSE(acc.running());
}

TEST(Accelerometer, IdentityCanBeOverridden) {
  sim::BoardOptions o = quiet();
  o.accel.who_am_i = 0x6B;
  sim::Board b(o);
  // The identity register returns the configured byte in place of the 0x22 that the sensor gives
  // by default.
  EXPECT_EQ(read_register(b.accelerometer(), 0x0F), 0x6B);
}

// A recording whose record j holds x = 100 j + 1, y = -j, z = 3 j.
std::string counting_recording(const char* name, int records) {
  // The + 1 in x keeps record 0 from looking like outputs that were never filled. The largest x
  // used is 100 * 199 + 1 = 19901, which fits a 16-bit axis. The stream is closed on return, so
  // the file is complete before a board opens it.
  const std::string path = ::testing::TempDir() + name;
  std::ofstream f(path);
  f << "x,y,z\n";
  for (int j = 0; j < records; ++j) f << 100 * j + 1 << ',' << -j << ',' << 3 * j << '\n';
  return path;
}

TEST(Accelerometer, ARecordingIsTheSensorsOwnStreamOrTheMachineAtItsRate) {
  struct Case {
    std::optional<double> rate;
    uint64_t update, record;
  };
  const std::string path = counting_recording("counting.csv", 200);
  // Without a rate, update n shows record n. With one, the record is the one reached by the time
  // since the first update: n * rate / 208, rounded down. Update 7 at 416 Hz gives 14, update 3 at
  // 1600 Hz gives 23.07 and so 23, and update 2 at 100 Hz gives 0.96 and so record 0 still.
  for (const Case& c : {Case{std::nullopt, 0, 0}, Case{std::nullopt, 7, 7}, Case{416.0, 7, 14}, Case{1600.0, 3, 23},
                        Case{100.0, 7, 3}, Case{100.0, 2, 0}}) {
    SCOPED_TRACE(c.update);
    sim::BoardOptions o = quiet();
    o.accel.recording = path;
    o.accel.recording_hz = c.rate;
    Started s(o);
    s.at(at_208_hz(c.update));
    const auto bytes = read_outputs(s.acc);
    EXPECT_EQ(axis_of(bytes, 0), 100 * static_cast<int>(c.record) + 1);
    EXPECT_EQ(axis_of(bytes, 1), -static_cast<int>(c.record));
  }
  // Past the last record the run ends as at a limit.
  sim::BoardOptions o = quiet();
  // This board gets no rate, so the 200 records last for exactly 200 updates, 0 to 199.
  o.accel.recording = path;
  Started s(o);
  // Reading the last record does not end the run; the stop comes with the first update that has no
  // record left.
  s.at(at_208_hz(199));
  EXPECT_EQ(axis_of(read_outputs(s.acc), 0), 19901);
  EXPECT_FALSE(s.b.stop_requested());
  s.at(at_208_hz(200));
  // The values do not matter here: the read past the end is made so that the sensor finds the
  // recording used up before the stop is checked.
  read_outputs(s.acc);
  ASSERT_TRUE(s.b.stop_requested());
  EXPECT_NE(s.b.stop_state().text.find("end of the recording after 200 records"), std::string::npos)
      << s.b.stop_state().text;
}

// Standard deviation of one axis over `n` samples at 208 Hz.
double spread(const sim::SignalGenerator& g, std::size_t axis, int n) {
  double sum = 0, sq = 0;
  for (int i = 0; i < n; ++i) {
    const double v = g.sample(at_208_hz(i), at_208_hz(i))[axis];
    sum += v;
    sq += v * v;
  }
  // The root of the mean square less the squared mean, so a constant offset on an axis drops out.
  // Samples 1 and 3 give 5 - 4 = 1.
  return std::sqrt(sq / n - (sum / n) * (sum / n));
}

TEST(Signal, UnbalancedHasAClearlyLargerRotationComponent) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // The three signals share one seed, so the difference in spread comes from the signal and not
    // from another draw of noise.
    sim::SignalGenerator healthy(sim::parse_schedule("healthy"), 3), unbalanced(sim::parse_schedule("unbalanced"), 3),
        off(sim::parse_schedule("off"), 3);
    // 2560 samples at 208 Hz are about 12 seconds, many turns of the rotation, so a partly
    // finished turn hardly changes the result.
    const double h = spread(healthy, axis, 2560), u = spread(unbalanced, axis, 2560), z = spread(off, axis, 2560);
    EXPECT_GT(u, 3 * h) << "axis " << axis;
    EXPECT_LT(z, h / 5) << "axis " << axis;
  }
}

TEST(Signal, AFunctionOfBoardTimeWithTheRotationInHertz) {
  sim::SignalGenerator a(sim::parse_schedule("off"), 11), b(sim::parse_schedule("off"), 11),
      c(sim::parse_schedule("off"), 12);
  // The same time gives the same sample, whatever was asked before.
  const sim::Sample at_one_second = a.sample(1'000'000'000'000ull, 0);
  (void)b.sample(7, 0);
  // `b` was asked for another time first and must still agree with `a`: a sample may not depend on
  // earlier calls, as it would with a running random generator.
  EXPECT_EQ(b.sample(1'000'000'000'000ull, 0), at_one_second);
  EXPECT_NE(c.sample(1'000'000'000'000ull, 0), at_one_second);  // the seed sets the noise
  // The tone repeats every 1/25 s: a healthy signal without its noise
  // differs by the noise alone one turn later (20 LSB of standard deviation
  // on x for "off"; the tone's 600 LSB would show).
  sim::SignalGenerator h(sim::parse_schedule("healthy"), 11);
  double turn = 0, half = 0;
  for (uint64_t i = 0; i < 200; ++i) {
    // The step of about 1.23 ms is no simple part of the 40 ms turn, so the 200 samples fall on
    // many different phases.
    const uint64_t t = i * 1'234'567'891ull;
    // 40,000,000,000 ps is one turn at 25 Hz, where the tone cancels; half a turn later, in the
    // next line, its sign is reversed and it adds up.
    turn += std::abs(h.sample(t, 0)[0] - h.sample(t + 40'000'000'000ull, 0)[0]);
    half += std::abs(h.sample(t, 0)[0] - h.sample(t + 20'000'000'000ull, 0)[0]);
  }
  EXPECT_LT(turn / 200, 250.0);
  // A tone of 600 LSB changes by up to 1200 over half a turn, about 760 on average, well above the
  // limit of 500.
  EXPECT_GT(half / 200, 500.0);
}

TEST(Signal, TheScheduleCountsBoardSecondsOrTheFirmwaresBuffers) {
  // Each length starts where the previous one ends: healthy up to 1.5 s, off up to 1.5 + 2 = 3.5
  // s, and the last entry, without a length, from there on. A boundary belongs to the new signal,
  // which the pairs of times one picosecond apart check.
  sim::SignalGenerator g(sim::parse_schedule("healthy:1.5s,off:2s,unbalanced"), 1);
  EXPECT_EQ(g.signal_at(0), "healthy");
  EXPECT_EQ(g.signal_at(1'499'999'999'999ull), "healthy");
  EXPECT_EQ(g.signal_at(1'500'000'000'000ull), "off");
  EXPECT_EQ(g.signal_at(3'499'999'999'999ull), "off");
  EXPECT_EQ(g.signal_at(3'500'000'000'000ull), "unbalanced");
  EXPECT_EQ(g.signal_at(1'000'000'000'000'000ull), "unbalanced");
  // Buffers: the change falls in the gap before the firmware's third
  // buffer, the first two being learnt (each after its learning line).
  namespace fw = sim::firmware_sampling;
  const fw::Figures& f = fw::kBoard;
  sim::SignalGenerator b(sim::parse_schedule("healthy:2,off"), 1);
  // The third buffer starts two buffer periods after the first read; `true` and the line's length
  // include the learning line sent after each buffer.
  const uint64_t third = f.first_read_ps + 2 * fw::buffer_period_ps(f, true, fw::kLearningLineBytes);
  // Worked back from the third buffer: take off the pause after learning and the time to send the
  // line, then one sample period to reach the second buffer's last sample, and add the offset of
  // its sixth byte. This is the last moment that must still be healthy.
  const uint64_t second_last = third - f.after_learning_ps - fw::kLearningLineBytes * f.console_byte_ps -
                               f.sample_period_ps + f.byte_offset_ps[5];
  EXPECT_EQ(b.signal_at(second_last), "healthy");
  EXPECT_EQ(b.signal_at(third), "off");
}

struct BadText {
  const char* text;
  const char* message;
};

// The message with which `parse` refuses `text`; empty if it takes it.
template <class Parse>
std::string refusal(Parse parse, const char* text) {
  // Exceptions of another type are not caught and fail the test. The message is copied into the
  // returned string before the exception object is gone.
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
  // An empty message means that the text was accepted, and searching it for a reason would say
  // less than this failure does.
  ASSERT_FALSE(m.empty()) << "accepted " << GetParam().text;
  EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
}
// Each text breaks one rule. An entry before the last needs a length, so "healthy,unbalanced" is
// refused; a length is above zero; and "2s" beside "3" would mix seconds with buffers.
INSTANTIATE_TEST_SUITE_P(Signal, BadSchedule,
                         ::testing::Values(BadText{"", "empty"}, BadText{"wobbly", "unknown signal 'wobbly'"},
                                           BadText{"healthy:0", "not a count"}, BadText{"healthy:x", "not a count"},
                                           BadText{"healthy,unbalanced", "only the last"},
                                           BadText{"healthy:s", "board seconds"},
                                           BadText{"healthy:-2s", "board seconds"},
                                           BadText{"healthy:0s", "board seconds"},
                                           BadText{"healthy:2s,off:3,unbalanced", "same unit"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class BadFault : public ::testing::TestWithParam<BadText> {};
TEST_P(BadFault, IsRefusedNamingTheFault) {
  const std::string m = refusal([](const char* t) { sim::parse_fault(t); }, GetParam().text);
  ASSERT_FALSE(m.empty()) << "accepted " << GetParam().text;
  // The message repeats the text in full, so that a user who gave several faults can see which one
  // was refused.
  EXPECT_NE(m.find(std::string("bad fault '") + GetParam().text + "'"), std::string::npos) << m;
  EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
}
// 0x100 is one more than a register byte can hold. A reset needs exactly one moment: none at all
// and both a time and a byte are refused with the same message. A phase is a part of a transfer,
// so it cannot go with a time.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadFault,
    ::testing::Values(BadText{"i2c-nak", "unknown fault"}, BadText{"i2c-nack@", "nothing after"},
                      BadText{"i2c-nack@transfer=0", "counted from 1"}, BadText{"i2c-nack@transfer=x", "whole number"},
                      BadText{"i2c-nack@reg=0x100", "one-byte"}, BadText{"i2c-busy@transfer=3", "not a setting"},
                      BadText{"pll-no-lock@time=-1", "board seconds"}, BadText{"i2c-nack@transfer=2,reg=1", "not both"},
                      BadText{"uart-busy@time", "KEY=VALUE"}, BadText{"reset", "needs one of"},
                      BadText{"reset@time=1,byte=3", "needs one of"}, BadText{"reset@byte=0", "counted from 1"},
                      BadText{"reset@time=1,until=2", "'until' is not a setting of reset"},
                      BadText{"reset@time=1,phase=data", "phase needs transfer"},
                      BadText{"i2c-nack@byte=2", "'byte' is not a setting of i2c-nack"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each reset comes once, at its moment: a time, a part of a transfer (the
// address byte unless a phase is given), or the frame of a console byte
// counted over the whole run.
TEST(Faults, ResetsFireOnceAtTheirMoment) {
  std::vector<std::string> noted;
  // The callback records the faults in the order in which they act. The calls below reach them in
  // the order of this list, so one comparison checks both order and number.
  sim::Faults f({sim::parse_fault("reset@time=0.5"), sim::parse_fault("reset@transfer=4,phase=data"),
                 sim::parse_fault("reset@transfer=6"), sim::parse_fault("reset@byte=3")},
                [&noted](const sim::Fault& x) { noted.push_back(x.text); });
  // 0.5 s is 500,000,000,000 ps. This tells in advance when a timed reset is due; once it has
  // fired, UINT64_MAX stands for none left.
  EXPECT_EQ(f.next_timed_reset(), 500'000'000'000u);
  EXPECT_FALSE(f.reset_at(499'999'999'999u));
  EXPECT_TRUE(f.reset_at(500'000'000'000u));
  // The time is past the moment, but the reset is used up: a board that restarts must not be reset
  // again at once.
  EXPECT_FALSE(f.reset_at(600'000'000'000u));
  EXPECT_EQ(f.next_timed_reset(), UINT64_MAX);
  // A call with the wrong phase or transfer does not use the reset up, as the success two lines
  // further on shows.
  EXPECT_FALSE(f.reset_in_transfer(4, sim::I2cPhase::Register));
  EXPECT_FALSE(f.reset_in_transfer(3, sim::I2cPhase::Data));
  EXPECT_TRUE(f.reset_in_transfer(4, sim::I2cPhase::Data));
  EXPECT_FALSE(f.reset_in_transfer(4, sim::I2cPhase::Data));
  EXPECT_FALSE(f.reset_in_transfer(6, sim::I2cPhase::RepeatedStart));
  EXPECT_TRUE(f.reset_in_transfer(6, sim::I2cPhase::Address));
  // Each call counts as one console byte, so the third one fires and the fourth finds the reset
  // spent.
  EXPECT_FALSE(f.reset_in_console_byte());
  EXPECT_FALSE(f.reset_in_console_byte());
  EXPECT_TRUE(f.reset_in_console_byte());
  EXPECT_FALSE(f.reset_in_console_byte());
  EXPECT_EQ(noted, (std::vector<std::string>{"reset@time=0.5", "reset@transfer=4,phase=data", "reset@transfer=6",
                                             "reset@byte=3"}));
  EXPECT_NE(sim::describe_effect(sim::parse_fault("reset@transfer=4,phase=data"))
                .find("in the middle of a data byte of I2C transfer 4"),
            std::string::npos);
}

TEST(Faults, ParsedSettingsApplyAsWritten) {
  sim::Faults f({sim::parse_fault("i2c-nack@transfer=5"), sim::parse_fault("i2c-nack@reg=0x2A"),
                 sim::parse_fault("uart-busy@time=1.5")});
  // The second argument is the board time. It can be 0 here because neither of the two i2c-nack
  // faults names a time.
  EXPECT_FALSE(f.nack_address(4, 0));
  EXPECT_TRUE(f.nack_address(5, 0));
  EXPECT_TRUE(f.nack_register(0x2A, 0));
  EXPECT_FALSE(f.nack_register(0x2B, 0));
  EXPECT_FALSE(f.uart_busy(1'499'999'999'999));
  // The start time is part of the active period: 1.5 s is 1,500,000,000,000 ps, and one picosecond
  // less is still inactive.
  EXPECT_TRUE(f.uart_busy(1'500'000'000'000));
  // No i2c-busy fault was given, and the faults that were must not leak into this answer.
  EXPECT_FALSE(f.i2c_busy(0));
}

TEST(Faults, EachTellsItsFirstEffectOnceWhenItActs) {
  std::vector<std::string> told;
  sim::Faults f({sim::parse_fault("i2c-nack@transfer=2"), sim::parse_fault("uart-busy@time=1")},
                [&told](const sim::Fault& fault) { told.push_back(fault.text); });
  EXPECT_FALSE(f.nack_address(1, 0));          // another transfer
  EXPECT_FALSE(f.uart_busy(999'999'999'999));  // not yet active
  // Asking about a fault that does not apply must not tell it; otherwise a report would claim an
  // effect the firmware never saw.
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(f.nack_address(2, 0));
  // The fault goes on acting on each matching call; it is the telling that happens once.
  EXPECT_TRUE(f.nack_address(2, 0));
  EXPECT_TRUE(f.uart_busy(1'000'000'000'000));
  EXPECT_TRUE(f.uart_busy(2'000'000'000'000));
  EXPECT_EQ(told, (std::vector<std::string>{"i2c-nack@transfer=2", "uart-busy@time=1"}));
}

}  // namespace sources_test
