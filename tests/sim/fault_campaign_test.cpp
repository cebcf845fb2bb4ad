// The fault campaign: vibrane-sim with one injected fault per row, each
// showing the flow the firmware must follow and a console with nothing
// lost (every line complete, none missing before the limit).
//
// I2C transfers are counted from 1: the identity read is transfer 1, the
// control write 2, and the six single-byte reads of the first sample are
// 3 to 8. A register read is START, address (write), register address,
// repeated START, address (read), data, STOP: the phases a fault can hit.
// A failed sample read leaves its byte as it was and sampling goes on;
// a failed identity read leaves 0, reported about once a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace fault_campaign_test {

using test_support::lines_of;
using test_support::run_program;

const std::string kHello = "Hello World !!!\r\n";
std::string learning(int i) { return "Learning process (" + std::to_string(i) + ")\r\n"; }
const std::string kNoIdentity = "Error: who_am_i not recognized (00)\r\n";

struct Row {
  std::string name;  // test name
  std::vector<std::string> args;
  int status;
  std::vector<std::string> console;  // the whole console, line by line
  std::vector<std::string> in_err;   // texts standard error must hold
};

std::string bus_errors(int n) { return " " + std::to_string(n) + " bus errors"; }
std::string samples(int n) { return " " + std::to_string(n) + " samples"; }

const std::vector<std::string> kFirstLines = {kHello, learning(0), learning(1)};

std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({"IdentityReadNotAcknowledged",
               {"--fault", "i2c-nack@transfer=1", "--lines", "2"},
               0,
               {kNoIdentity, kNoIdentity},
               {bus_errors(1), "note: fault injected: i2c-nack@transfer=1"}});
  // One of the six reads of the first sample refused: that sample keeps the
  // old byte, the buffer is complete and the run goes on at its pace. (The
  // accelerometer counts a sample when its first register, 0x28, is read:
  // a refused first read is one sample fewer.)
  for (int read = 0; read < 6; ++read) {
    const std::string n = std::to_string(3 + read);
    r.push_back({"SampleRead" + std::to_string(read) + "NotAcknowledged",
                 {"--fault", "i2c-nack@transfer=" + n, "--lines", "3"},
                 0,
                 kFirstLines,
                 {bus_errors(1), samples(read == 0 ? 255 : 256), "board time 1.20"}});
  }
  // A bus error: the HAL sees BERR in the address and register phases and
  // ends the read with STOP (one sample short); in the phases after the
  // repeated START it does not look for it (in master mode the reception
  // goes on), so that read completes. Lost arbitration ends the read at
  // once in every phase, the data byte included (the interface has left
  // master mode: no byte comes). Either way the run goes on at its pace.
  struct Phase {
    const char* name;
    const char* key;
    int bus_error_samples, arbitration_samples;
    const char* arbitration_time;  // board time of the run with arbitration lost there
  };
  const Phase phases[] = {{"Address", "address", 255, 255, "board time 1.20"},
                          {"Register", "register", 255, 255, "board time 1.20"},
                          {"RepeatedStart", "restart", 256, 255, "board time 1.20"},
                          {"Data", "data", 256, 255, "board time 1.20"}};
  for (const Phase& p : phases) {
    r.push_back({std::string("BusErrorIn") + p.name + "Phase",
                 {"--fault", std::string("i2c-bus-error@transfer=3,phase=") + p.key, "--lines", "3"},
                 0,
                 kFirstLines,
                 {bus_errors(1), samples(p.bus_error_samples), "board time 1.20", "fault injected: i2c-bus-error"}});
    r.push_back(
        {std::string("ArbitrationLostIn") + p.name + "Phase",
         {"--fault", std::string("i2c-arbitration-loss@transfer=3,phase=") + p.key, "--lines", "3"},
         0,
         kFirstLines,
         {bus_errors(1), samples(p.arbitration_samples), p.arbitration_time, "fault injected: i2c-arbitration"}});
  }
  // A busy bus from the identity read on: no transfer starts, the identity
  // reads 0.
  r.push_back({"BusBusyAtTheIdentityRead",
               {"--fault", "i2c-busy", "--lines", "1"},
               0,
               {kNoIdentity},
               {bus_errors(0), "fault injected: i2c-busy"}});
  // From the control write on (the identity read ended at 0.000511 s):
  // the greeting and learning go on with samples that never change.
  r.push_back({"BusBusyFromTheControlWrite",
               {"--fault", "i2c-busy@time=0.0005115", "--lines", "2"},
               0,
               {kHello, learning(0)},
               {bus_errors(0), samples(0), "fault injected: i2c-busy"}});
  // From the first sample read on: every read waits 25 ms for the bus and
  // gives up; sampling goes on at that slower pace (6 reads per sample).
  r.push_back({"BusBusyFromTheSampleReads",
               {"--fault", "i2c-busy@time=0.004", "--seconds", "1"},
               0,
               {kHello, learning(0)},
               {bus_errors(0), samples(0), " 6 LED toggles", "limit: 1 s of board time"}});
  // USART2 stuck for 0.5 ms while "Learning process (0)" goes out (from
  // 0.00227 s): the frame on the wire finishes late, well within the
  // line's transmit timeout, and not a byte is lost.
  r.push_back({"UartBusyForOneLine",
               {"--fault", "uart-busy@time=0.0025,until=0.003", "--lines", "3"},
               0,
               kFirstLines,
               {samples(256), "fault injected: uart-busy"}});
  // A warm reset in the middle of a read left the device holding SDA low:
  // the pin set-up clocks SCL until it lets go, then the run is as normal.
  r.push_back({"SdaHeldLowAtStart",
               {"--fault", "i2c-sda-stuck", "--lines", "3"},
               0,
               kFirstLines,
               {bus_errors(0), samples(256), "fault injected: i2c-sda-stuck"}});
  // Warm resets: the lines sent before the reset, then start-up again from
  // the greeting, learning from buffer 0 (the library's init clears what
  // it learnt). tests/emu/warm_reset_test checks RAM across the reset on
  // the emulator.
  std::vector<std::string> start_up = {kHello};
  for (int i = 0; i < 10; ++i) start_up.push_back(learning(i));
  auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the identity read's data byte, while the device drives a 0 (0x22,
  // bit 3): it holds SDA for two pulses, which the restarted firmware's pin
  // set-up clocks out; the whole start-up follows and detection begins.
  r.push_back({"WarmResetInTheIdentityRead",
               {"--fault", "reset@transfer=1,phase=data", "--lines", "12"},
               0,
               then(start_up, {"Prediction process (0), similarity (100)\r\n"}),
               {"fault injected: reset@transfer=1", "holds SDA until 2 SCL pulses", "limit: 12 lines"}});
  // In learning buffer 3 (from 3.6 s).
  r.push_back({"WarmResetInLearningBuffer3",
               {"--fault", "reset@time=4.2", "--lines", "8"},
               0,
               {kHello, learning(0), learning(1), learning(2), learning(3), kHello, learning(0), learning(1)},
               {"fault injected: reset@time=4.2", "limit: 8 lines"}});
  // In a read of learning buffer 9: its sample 128's last byte.
  r.push_back(
      {"WarmResetInAReadOfLearningBuffer9",
       {"--fault", "reset@transfer=" + std::to_string(3 + 6 * (256 * 9 + 128) + 5) + ",phase=data", "--lines", "13"},
       0,
       then(start_up, {kHello, learning(0)}),
       {"fault injected: reset@transfer=14600,phase=data", "limit: 13 lines"}});
  // In the second detection buffer (after the first detection line, at
  // 13.3 s).
  r.push_back({"WarmResetInDetectionBuffer2",
               {"--fault", "reset@time=14", "--lines", "14"},
               0,
               then(start_up, {"Prediction process (0), similarity (100)\r\n", kHello, learning(0)}),
               {"fault injected: reset@time=14", "limit: 14 lines"}});
  // While the first detection line goes out: "Prediction " (console bytes
  // 238 to 248) has left, byte 249 is cut on the wire and never arrives.
  r.push_back({"WarmResetWhileADetectionLineIsSent",
               {"--fault", "reset@byte=249", "--lines", "13"},
               0,
               then(start_up, {"Prediction " + kHello, learning(0)}),
               {"fault injected: reset@byte=249", "limit: 13 lines"}});
  r.push_back({"PllNeverLocks",
               {"--fault", "pll-no-lock", "--seconds", "1"},
               3,  // the firmware stopped for good (exit_status.h)
               {},
               {"stopped in Error_Handler", "fault injected: pll-no-lock"}});
  return r;
}

class FaultCampaign : public ::testing::TestWithParam<Row> {};

TEST_P(FaultCampaign, ShowsItsFlowAndLosesNothing) {
  const Row& row = GetParam();
  const test_support::Ran ran = run_program(VIBRANE_SIM, row.args);
  EXPECT_EQ(ran.status, row.status) << ran.err;
  EXPECT_EQ(lines_of(ran.out), row.console) << ran.out;
  // Nothing half-written: the console ends with a complete line.
  if (!ran.out.empty()) {
    EXPECT_EQ(ran.out.back(), '\n');
  }
  for (const std::string& text : row.in_err)
    EXPECT_NE(ran.err.find(text), std::string::npos) << text << "\n" << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCampaign, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace fault_campaign_test
