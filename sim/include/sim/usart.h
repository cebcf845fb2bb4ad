// USART2, transmit side: SR, DR, BRR, CR1, CR2, CR3, GTPR. A
// character takes its frame time (start, data, parity, stop bits) at the
// rate that BRR gives at the real PCLK1; TXE rises when DR moves to the
// shift register, TC when the last frame has left. Sent bytes go to the
// board's console. The receiver is enabled but nothing ever arrives.
#pragma once

#include "sim/peripheral.h"
#include "sim/pin_routing.h"

namespace sim {

class Usart : public TablePeripheral<Usart> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Usart2).base;
  static constexpr uint32_t SR = 0x00, DR = 0x04, BRR = 0x08, CR1 = 0x0C, CR2 = 0x10, CR3 = 0x14, GTPR = 0x18;
  explicit Usart(Board& board);

  // Duration of one frame at the current setting (0 if BRR is 0).
  uint64_t frame_ps() const;
  uint64_t bytes_sent() const { return sent_; }

  uint64_t deadline_ps() const override { return deadline_; }
  // A reset cuts the frame on the wire: it never ends, its byte and the
  // one waiting in DR are lost.
  void cut_by_reset() {
    deadline_ = kNever;
    dr_full_ = false;
  }
  void on_deadline() override;

 public:
  // Register hooks, named in the model's register table.
  uint32_t read_sr(uint32_t offset, uint32_t stored);
  void dr_written(const Write& w);
  uint32_t read_dr(uint32_t offset, uint32_t stored);

 private:
  void start_frame(uint8_t byte);

  bool sr_read_ = false;  // SR read since the last DR write (TC clearing step)
  bool shifting_ = false;
  uint8_t shift_ = 0;
  bool dr_full_ = false;
  uint8_t dr_ = 0;
  uint64_t deadline_ = kNever;
  uint64_t sent_ = 0;
  // Transmitting needs TX only; nothing is ever received.
  PinRoutingCheck pins_{"USART2", std::span<const PeripheralPin>(board_map::kUsart2Pins).first(1)};
};

}  // namespace sim
