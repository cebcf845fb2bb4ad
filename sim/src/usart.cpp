#include "sim/usart.h"

#include <cctype>
#include <cstdio>

#include "sim/board.h"
#include "sim/rcc.h"

namespace sim {

namespace {
constexpr uint32_t TC = 1u << 6, TXE = 1u << 7;
constexpr uint32_t TE = 1u << 3, UE = 1u << 13, OVER8 = 1u << 15, M = 1u << 12;

constexpr Reg<Usart> kRegs[] = {
    // RXNE, TC, LBD, CTS are cleared by writing 0; the others are read-only.
    {"SR", Usart::SR, 0x00C0, 0, 0x03FF, &Usart::read_sr, &Usart::write_sr},
    {"DR", Usart::DR, 0x0000, 0x01FF, 0x01FF, &Usart::read_dr, &Usart::write_dr},
    {"BRR", Usart::BRR, 0x0000, 0xFFFF, 0xFFFF},
    // Modelled: RE, TE, PS, PCE, M, UE, OVER8. The interrupt enables, break
    // and mute mode are not (polled use).
    {"CR1", Usart::CR1, 0x0000, 0xBFFF, 0xB60C, nullptr, &Usart::write_cr1},
    // Modelled: STOP (frame length). Not: LIN, synchronous clock, address.
    {"CR2", Usart::CR2, 0x0000, 0x7F7F, 0x3000},
    // Modelled: ONEBIT (reception only). Not: DMA, flow control, smartcard, IrDA.
    {"CR3", Usart::CR3, 0x0000, 0x0FFF, 0x0800},
    {"GTPR", Usart::GTPR, 0x0000, 0xFFFF, 0x0000},
};
}  // namespace

Usart::Usart(Board& board) : TablePeripheral(board, "USART2", kBase, 0x400, kRegs) {}

bool Usart::clocked() const { return board_.rcc().apb1_enabled(17); }

uint64_t Usart::frame_ps() const {
  const uint32_t brr = reg(BRR), cr1 = reg(CR1);
  const uint64_t pclk1 = board_.rcc().pclk1_hz();
  if (brr == 0 || pclk1 == 0) return 0;
  // Clocks per bit: 16 x USARTDIV (BRR as a whole) or 8 x USARTDIV.
  const uint64_t per_bit = (cr1 & OVER8) ? 8u * (brr >> 4) + (brr & 7u) : brr;
  static constexpr uint64_t kStopHalfBits[4] = {2, 1, 4, 3};  // 1, 0.5, 2, 1.5 stop bits
  const uint64_t half_bits = 2u + ((cr1 & M) ? 18u : 16u) + kStopHalfBits[(reg(CR2) >> 12) & 3u];
  return half_bits * per_bit * 1'000'000'000'000ull / (2u * pclk1);
}

uint32_t Usart::read_sr(uint32_t, uint32_t stored) {
  sr_read_ = true;
  return stored;
}

uint32_t Usart::write_sr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  constexpr uint32_t kClearable = 0x0360;  // RXNE, TC, LBD, CTS
  return stored & ~(~written & lanes & kClearable);
}

uint32_t Usart::read_dr(uint32_t, uint32_t) {
  reg(SR) &= ~(1u << 5);  // nothing is ever received
  return 0;
}

uint32_t Usart::write_cr1(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t m = 0xBFFFu & lanes;
  return (stored & ~m) | (written & m);
}

void Usart::start_frame(uint8_t byte) {
  shift_ = byte;
  shifting_ = true;
  const uint64_t t = frame_ps();
  if (t == 0) board_.report("USART2 transmits with BRR 0 or PCLK1 off", true);
  // A stuck transmitter never finishes its frame.
  deadline_ = board_.faults().uart_busy(board_.now_ps()) ? kNever : board_.now_ps() + (t ? t : 1);
  board_.reschedule();
}

uint32_t Usart::write_dr(uint32_t, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint8_t byte = static_cast<uint8_t>(written & lanes & 0xFFu);
  if ((reg(CR1) & (UE | TE)) != (UE | TE)) {
    board_.report("USART2 DR written while the transmitter is off (CR1 UE or TE clear): byte dropped", true);
    return stored;
  }
  sr_read_ = false;
  reg(SR) &= ~TC;
  if (!shifting_) {
    start_frame(byte);
    reg(SR) |= TXE;  // DR moves straight to the shift register
  } else if (!dr_full_) {
    dr_ = byte;
    dr_full_ = true;
    reg(SR) &= ~TXE;
  } else {
    board_.report("USART2 DR written while TXE is clear: a byte is lost", true);
  }
  return (stored & ~0x1FFu) | byte;
}

void Usart::on_deadline() {
  deadline_ = kNever;
  const uint8_t b = shift_;
  ++sent_;
  if (FILE* f = board_.trace(&Trace::uart))
    std::fprintf(f, "uart %s: 0x%02X %c\n", board_.time_text().c_str(), b, std::isprint(b) ? b : '.');
  if (dr_full_) {
    dr_full_ = false;
    start_frame(dr_);
    reg(SR) |= TXE;
  } else {
    shifting_ = false;
    reg(SR) |= TC;
  }
  board_.console_byte(b);
}

}  // namespace sim
