#include "sigrok_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "run_program.h"

namespace waveform_test {

namespace {

// Board time is in picoseconds; a quarter-microsecond sample (4 MHz) gives
// a UART bit at 115200 baud 34 samples and an I2C quarter period at
// 100 kHz 10.
const std::string kInput = "vcd:downsample=250000";

std::vector<std::string> decoder_lines(const std::vector<std::string>& args) {
  const test_support::Ran r = test_support::run_program(SIGROK_CLI, args, {.timeout_seconds = 300});
  EXPECT_EQ(r.status, 0) << "sigrok-cli failed: " << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) out.push_back(line.substr(colon + 2));  // "uart-1: 48" -> "48"
  }
  return out;
}

std::string hex_byte(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
  return b;
}

}  // namespace

std::vector<uint8_t> decode_uart(const std::string& vcd_path, unsigned baud) {
  std::vector<uint8_t> bytes;
  for (const std::string& v :
       decoder_lines({"-I", kInput, "-i", vcd_path, "-P",
                      "uart:tx=PA2_USART2_TX:baudrate=" + std::to_string(baud) + ":data_bits=8:parity=none:stop_bits=1",
                      "-A", "uart=tx-data"}))
    bytes.push_back(static_cast<uint8_t>(std::stoul(v, nullptr, 16)));
  return bytes;
}

std::vector<std::string> decode_i2c(const std::string& vcd_path) {
  std::vector<std::string> events;
  for (const std::string& v :
       decoder_lines({"-I", kInput, "-i", vcd_path, "-P", "i2c:scl=PB8_I2C1_SCL:sda=PB9_I2C1_SDA", "-A",
                      "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write"})) {
    if (v == "Start") {
      events.push_back("start");
    } else if (v == "Start repeat") {
      events.push_back("repeated start");
    } else if (v == "Stop") {
      events.push_back("stop");
    } else if (v == "ACK" || v == "NACK") {
      if (!events.empty()) events.back() += " " + v;
    } else if (const auto colon = v.find(": "); colon != std::string::npos) {
      // "Address write: 6A", "Data read: 22"
      std::istringstream words(v.substr(0, colon));
      std::string what, direction;
      words >> what >> direction;
      events.push_back((what == "Address" ? "address " : "data ") +
                       hex_byte(static_cast<unsigned>(std::stoul(v.substr(colon + 2), nullptr, 16))) + " " + direction);
    }
    // "Write", "Read": the direction again.
  }
  return events;
}

std::vector<std::string> i2c_trace_events(const std::string& trace_text) {
  std::vector<std::string> events;
  std::istringstream in(trace_text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("i2c t=", 0) != 0) continue;
    const auto hash = line.find(": #");
    if (hash == std::string::npos) continue;
    std::istringstream words(line.substr(hash + 3));
    std::string transfer, kind;
    words >> transfer >> kind;
    if (kind == "start" || kind == "stop") {
      events.push_back(kind);
    } else if (kind == "repeated") {
      events.push_back("repeated start");
    } else if (kind == "address") {
      std::string byte, direction, ack;  // 0xD4 (write) ACK
      words >> byte >> direction >> ack;
      const unsigned b = static_cast<unsigned>(std::stoul(byte, nullptr, 16));
      events.push_back("address " + hex_byte(b >> 1) + " " + (direction == "(read)" ? "read" : "write") + " " + ack);
    } else if (kind == "data") {
      std::string byte, way, device, ack;  // 0x0F to device ACK, 0x22 from device NACK
      words >> byte >> way >> device >> ack;
      events.push_back("data " + hex_byte(static_cast<unsigned>(std::stoul(byte, nullptr, 16))) + " " +
                       (way == "from" ? "read" : "write") + " " + ack);
    } else {
      events.push_back(kind);  // arbitration lost: no wire event of its own
    }
  }
  return events;
}

}  // namespace waveform_test
