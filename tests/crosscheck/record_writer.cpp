// Line formatting for the crosscheck records (see record_writer.h).
#include "record_writer.h"

#include <bit>

namespace crosscheck {

void record_writer::put(char c) {
  // Two bytes stay free for the final "\n" and NUL.
  if (length_ + 2 >= sizeof line_) {
    overflow_ = true;
    return;
  }
  line_[length_++] = c;
}

void record_writer::begin(char kind) {
  length_ = 0;
  overflow_ = false;
  put(kind);
}

void record_writer::word(const char* text) {
  put(' ');
  while (*text != '\0') put(*text++);
}

void record_writer::put_decimal(uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10u);
    value /= 10u;
  } while (value != 0u);
  while (n > 0) put(digits[--n]);
}

void record_writer::number(uint32_t value) {
  put(' ');
  put_decimal(value);
}

void record_writer::decimal_field(const char* key, uint32_t value) {
  word(key);
  put('=');
  put_decimal(value);
}

void record_writer::text_field(const char* key, const char* text) {
  word(key);
  put('=');
  while (*text != '\0') put(*text++);
}

void record_writer::hex_field(const char* key, const uint32_t* values, int count, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  word(key);
  put('=');
  for (int i = 0; i < count; ++i) {
    if (i > 0) put(',');
    for (int d = digits - 1; d >= 0; --d) put(kHex[(values[i] >> (4 * d)) & 0xFu]);
  }
}

void record_writer::float_field(const char* key, const float* values, int count) {
  uint32_t bits[16];
  if (count > 16) {
    overflow_ = true;
    return;
  }
  for (int i = 0; i < count; ++i) bits[i] = std::bit_cast<uint32_t>(values[i]);
  hex_field(key, bits, count, 8);
}

void record_writer::end() {
  if (overflow_) {
    static const char kTooLong[] = "X record too long\n";
    emit_(kTooLong);
    return;
  }
  line_[length_++] = '\n';
  line_[length_] = '\0';
  emit_(line_);
}

}  // namespace crosscheck
