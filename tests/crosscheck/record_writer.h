// Formats the crosscheck records, one text line per record, with no library
// formatting at all, so that the host runner and the Cortex-M4 image produce
// byte-identical lines for identical results. Values are written as
// fixed-width hexadecimal bit patterns, never as decimal floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crosscheck {

// Receives one complete line, terminated by "\n" and a NUL.
using emit_fn = void (*)(const char* line);

class record_writer {
 public:
  explicit record_writer(emit_fn emit) : emit_(emit) {}

  // Starts a line with its one-letter kind.
  void begin(char kind);
  // Appends " text".
  void word(const char* text);
  // Appends " value" in decimal.
  void number(uint32_t value);
  // Appends " key=value" in decimal.
  void decimal_field(const char* key, uint32_t value);
  // Appends " key=text".
  void text_field(const char* key, const char* text);
  // Appends " key=v0,v1,..." with each value in `digits` hexadecimal digits.
  void hex_field(const char* key, const uint32_t* values, int count, int digits);
  void hex_field(const char* key, uint32_t value, int digits) { hex_field(key, &value, 1, digits); }
  // Floats go out as their bit patterns.
  void float_field(const char* key, const float* values, int count);
  void float_field(const char* key, float value) { float_field(key, &value, 1); }
  // Ends the line and hands it to the sink. A line that did not fit is
  // replaced by an "X" line, which the comparer rejects.
  void end();

 private:
  void put(char c);
  void put_decimal(uint32_t value);

  emit_fn emit_;
  char line_[1024] = {};
  size_t length_ = 0;
  bool overflow_ = false;
};

}  // namespace crosscheck
