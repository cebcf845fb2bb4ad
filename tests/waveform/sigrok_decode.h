// Decodes a board's Value Change Dump with Debian's sigrok-cli (its uart
// and i2c protocol decoders), and puts the I2C model's own trace in the
// same words, so that a test can set what the waveform carries beside what
// the models did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace waveform_test {

// The bytes the uart decoder reads on PA2_USART2_TX at `baud`, 8N1.
std::vector<uint8_t> decode_uart(const std::string& vcd_path, unsigned baud = 115200);

// The i2c decoder's view of PB8_I2C1_SCL and PB9_I2C1_SDA, one line per
// wire event: "start", "repeated start", "address 0x6A write ACK",
// "data 0x0F write ACK", "data 0x22 read NACK", "stop".
std::vector<std::string> decode_i2c(const std::string& vcd_path);

// The same lines from `--trace i2c` output ("i2c t=... s: #1 address 0xD4
// (write) ACK" and so on); other lines are skipped.
std::vector<std::string> i2c_trace_events(const std::string& trace_text);

}  // namespace waveform_test
