/*
 * Turns payloads into framed packets and a received byte stream back into items, and converts
 * between bytes and hex text. PacketReader is a state machine fed byte by byte: its state outlives
 * each feed() call, so a packet may arrive split anywhere, and finished items wait in a queue
 * until next() takes them. Both directions sum the bytes as they travel, escapes included.
 */
#include "rsp_packet.h"

namespace gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint8_t checksum(std::string_view payload) {
  uint8_t sum = 0;
  for (const char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

// The checksum covers the escaped text. For the payload `*` (0x2a) the body is 0x7d 0x0a, the sum
// 0x87, and the packet ends in `#87`.
std::string frame(std::string_view payload) {
  std::string escaped;
  escaped.reserve(payload.size() + 8);
  for (const char c : payload) {
    // '*' starts a run-length encoding, so it is escaped as well.
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      escaped += '}';
      escaped += static_cast<char>(c ^ 0x20);
    } else {
      escaped += c;
    }
  }
  const uint8_t sum = checksum(escaped);
  std::string out = "$" + escaped + "#";
  out += kDigits[sum >> 4];
  out += kDigits[sum & 15];
  return out;
}

void PacketReader::feed(std::string_view data) {
  for (const char c : data) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::Idle:
        if (c == '$') {
          state_ = State::Payload;
          payload_.clear();
          too_long_ = false;
          sum_ = 0;
        } else if (byte == 0x03) {
          queue_.push_back({Incoming::Kind::Interrupt, {}});
        } else if (c == '+') {
          queue_.push_back({Incoming::Kind::Ack, {}});
        } else if (c == '-') {
          queue_.push_back({Incoming::Kind::Nack, {}});
        }
        break;
      case State::Payload:
      case State::Escape:
        // A `#` straight after `}` is data, so only the Payload state ends here.
        if (c == '#' && state_ == State::Payload) {
          state_ = State::Sum1;
          break;
        }
        // Bytes beyond the size limit are still summed and skipped up to `#`, which keeps the
        // reader in step with the stream.
        sum_ = static_cast<uint8_t>(sum_ + byte);
        if (state_ == State::Escape) {
          state_ = State::Payload;
          if (payload_.size() < max_payload_)
            payload_ += static_cast<char>(byte ^ 0x20);
          else
            too_long_ = true;
        } else if (c == '}') {
          state_ = State::Escape;
        } else if (payload_.size() < max_payload_) {
          payload_ += c;
        } else {
          too_long_ = true;
        }
        break;
      case State::Sum1:
      case State::Sum2: {
        const int v = hex_value(c);
        if (state_ == State::Sum1) {
          // The first digit is the high half: `87` gives 0x80 here, then 0x80 | 7 = 0x87. A
          // non-hex character ends the packet at once as a bad checksum.
          got_sum_ = static_cast<uint8_t>(v < 0 ? 0 : v << 4);
          state_ = v < 0 ? State::Idle : State::Sum2;
          if (v < 0) queue_.push_back({Incoming::Kind::BadChecksum, {}});
          break;
        }
        state_ = State::Idle;
        const bool good = v >= 0 && static_cast<uint8_t>(got_sum_ | v) == sum_ && !too_long_;
        if (good)
          queue_.push_back({Incoming::Kind::Packet, std::move(payload_)});
        else
          queue_.push_back({Incoming::Kind::BadChecksum, {}});
        // A moved-from string has no specified content, so it is emptied explicitly.
        payload_.clear();
        break;
      }
    }
  }
}

std::optional<Incoming> PacketReader::next() {
  // Taken items keep their slot until the queue is drained, so taking one shifts no others.
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
    return std::nullopt;
  }
  return std::move(queue_[queue_head_++]);
}

std::string to_hex(const uint8_t* data, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string to_hex(std::string_view text) { return to_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// Empty text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> from_hex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::optional<uint32_t> parse_hex_u32(std::string_view text) {
  // Eight digits fill 32 bits, so the shifts below lose none; leading zeros count towards the
  // eight. `1f` gives 1 * 16 + 15 = 31.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (const char c : text) {
    const int d = hex_value(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

}  // namespace gdb
