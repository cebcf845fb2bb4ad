// The remote protocol's framing: checksums, escapes, interrupts and acks
// split out of a byte stream, bad and oversized packets refused.
#include "gdb/rsp_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rsp_packet_test {

using gdb::Incoming;
using Kind = gdb::Incoming::Kind;

std::vector<Incoming> split(const std::string& bytes, size_t max_payload = 64) {
  gdb::PacketReader reader(max_payload);
  // Byte by byte: a packet may arrive in any number of pieces.
  for (const char c : bytes) reader.feed(std::string_view(&c, 1));
  std::vector<Incoming> out;
  while (auto item = reader.next()) out.push_back(*item);
  return out;
}

TEST(RspPacket, FramesWithTheModulo256SumAndEscapes) {
  EXPECT_EQ(gdb::frame("OK"), "$OK#9a");
  EXPECT_EQ(gdb::frame(""), "$#00");
  // '#', '$', '}' and '*' go as '}' and the byte XOR 0x20; the sum covers the escaped text.
  EXPECT_EQ(gdb::frame("a#b"), std::string("$a}\x03"
                                           "b#43"));
  const std::string framed = gdb::frame("x}$*");
  EXPECT_EQ(framed.substr(0, 9), "$x}]}\x04}\x0a#");
}

TEST(RspPacket, ReadsWhatItFrames) {
  for (const std::string payload : {"g", "m8000000,4", "X20000000,3:a#}", "qRcmd,74696d65", ""}) {
    const auto items = split(gdb::frame(payload));
    ASSERT_EQ(items.size(), 1u) << payload;
    EXPECT_EQ(items[0].kind, Kind::Packet);
    EXPECT_EQ(items[0].payload, payload);
  }
}

TEST(RspPacket, SplitsInterruptsAcksAndBadPackets) {
  const struct {
    std::string bytes;
    std::vector<Kind> kinds;
  } cases[] = {
      {"+$g#67", {Kind::Ack, Kind::Packet}},
      {"\x03", {Kind::Interrupt}},
      {"-", {Kind::Nack}},
      {"$g#68", {Kind::BadChecksum}},  // one off
      {"$g#zz", {Kind::BadChecksum}},  // not hex
      {"noise$g#67", {Kind::Packet}},  // bytes between packets are ignored
      {"$g#67\x03$?#3f", {Kind::Packet, Kind::Interrupt, Kind::Packet}},
  };
  for (const auto& c : cases) {
    const auto items = split(c.bytes);
    ASSERT_EQ(items.size(), c.kinds.size()) << c.bytes;
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].kind, c.kinds[i]) << c.bytes << " item " << i;
  }
}

TEST(RspPacket, RefusesAPacketLongerThanItsBuffer) {
  const auto items = split(gdb::frame(std::string(65, 'a')) + gdb::frame("g"), 64);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::BadChecksum);
  EXPECT_EQ(items[1].kind, Kind::Packet);
  EXPECT_EQ(items[1].payload, "g");
}

TEST(RspPacket, HexBothWays) {
  const uint8_t bytes[] = {0x00, 0x7f, 0xA5, 0xff};
  EXPECT_EQ(gdb::to_hex(bytes, 4), "007fa5ff");
  EXPECT_EQ(gdb::from_hex("007FA5ff"), (std::vector<uint8_t>{0x00, 0x7f, 0xA5, 0xff}));
  EXPECT_FALSE(gdb::from_hex("abc"));
  EXPECT_FALSE(gdb::from_hex("0g"));
  EXPECT_EQ(gdb::parse_hex_u32("40005400"), 0x40005400u);
  EXPECT_EQ(gdb::parse_hex_u32("ffffffff"), 0xFFFFFFFFu);
  EXPECT_FALSE(gdb::parse_hex_u32("100000000"));  // more than 32 bits
  EXPECT_FALSE(gdb::parse_hex_u32(""));
  EXPECT_FALSE(gdb::parse_hex_u32("12x"));
}

}  // namespace rsp_packet_test
