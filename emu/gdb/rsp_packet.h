// The framing of GDB's remote serial protocol: a packet is
// `$payload#cc`, cc the modulo-256 sum of the payload's bytes in two hex
// digits; the receiver answers `+` (received) or `-` (send again). A
// 0x03 byte outside a packet is the debugger's interrupt. Inside a payload
// `}` escapes the next byte (XOR 0x20), so binary data can carry `$`, `#`
// and `}`. Hex helpers for the payloads (memory, registers, monitor text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gdb {

// `$payload#cc` with the payload's special bytes escaped.
std::string frame(std::string_view payload);
uint8_t checksum(std::string_view payload);

// What arrived on the connection, in order.
struct Incoming {
  enum class Kind { Packet, BadChecksum, Interrupt, Ack, Nack };
  Kind kind;
  std::string payload;  // unescaped (Packet only)
};

// Splits the byte stream into packets, interrupts and acknowledgements;
// bytes between packets other than those are ignored. A packet longer
// than `max_payload` is dropped whole (answered as a bad checksum, so the
// sender tries again or gives up) rather than buffered without bound.
class PacketReader {
 public:
  explicit PacketReader(size_t max_payload) : max_payload_(max_payload) {}
  // Takes `data`; complete items are queued for next().
  void feed(std::string_view data);
  std::optional<Incoming> next();

 private:
  enum class State { Idle, Payload, Escape, Sum1, Sum2 };
  size_t max_payload_;
  State state_ = State::Idle;
  std::string payload_;
  bool too_long_ = false;
  uint8_t sum_ = 0;      // running sum of the raw payload bytes
  uint8_t got_sum_ = 0;  // the sum the sender wrote
  std::vector<Incoming> queue_;
  size_t queue_head_ = 0;
};

// Hex text of bytes, two lower-case digits each.
std::string to_hex(const uint8_t* data, size_t size);
std::string to_hex(std::string_view text);
// Bytes of hex text; nullopt when the text is not whole hex byte pairs.
std::optional<std::vector<uint8_t>> from_hex(std::string_view hex);
// A hexadecimal number (no prefix) that fits 32 bits.
std::optional<uint32_t> parse_hex_u32(std::string_view text);

}  // namespace gdb
