#include "sim/usart.h"

#include <cctype>
#include <cstdio>

#include "hex.h"
#include "sim/board.h"
#include "sim/pin_observer.h"
#include "sim/rcc.h"

namespace sim {

namespace {
// SR
constexpr uint32_t RXNE = 1u << 5, TC = 1u << 6, TXE = 1u << 7, LBD = 1u << 8, CTS = 1u << 9;
constexpr uint32_t kSrErrorsAndIdle = 0x001F;  // PE FE NF ORE IDLE
// CR1
constexpr uint32_t RE = 1u << 2, TE = 1u << 3, PS = 1u << 9, PCE = 1u << 10, M = 1u << 12, UE = 1u << 13,
                   OVER8 = 1u << 15;
// CR2, CR3
constexpr uint32_t STOP = 3u << 12, ONEBIT = 1u << 11;

// Polled use: the interrupt enables are not modelled, nor break, mute mode
// and wake-up.
constexpr Field kCr1Unmodelled[] = {{"SBK", 1u << 0},  {"RWU", 1u << 1},   {"IDLEIE", 1u << 4}, {"RXNEIE", 1u << 5},
                                    {"TCIE", 1u << 6}, {"TXEIE", 1u << 7}, {"PEIE", 1u << 8},   {"WAKE", 1u << 11}};
// LIN, the synchronous clock and the address are not modelled.
constexpr Field kCr2Unmodelled[] = {{"ADD", 0xFu << 0}, {"LBDL", 1u << 5},  {"LBDIE", 1u << 6},  {"LBCL", 1u << 8},
                                    {"CPHA", 1u << 9},  {"CPOL", 1u << 10}, {"CLKEN", 1u << 11}, {"LINEN", 1u << 14}};
// ONEBIT matters for reception only; DMA, flow control, smartcard and IrDA
// are not modelled.
constexpr Field kCr3Unmodelled[] = {{"EIE", 1u << 0},  {"IREN", 1u << 1}, {"IRLP", 1u << 2},  {"HDSEL", 1u << 3},
                                    {"NACK", 1u << 4}, {"SCEN", 1u << 5}, {"DMAR", 1u << 6},  {"DMAT", 1u << 7},
                                    {"RTSE", 1u << 8}, {"CTSE", 1u << 9}, {"CTSIE", 1u << 10}};
constexpr Field kGtprUnmodelled[] = {{"PSC", 0xFFu << 0}, {"GT", 0xFFu << 8}};

constexpr Reg<Usart> kRegs[] = {
    {.name = "SR",
     .offset = Usart::SR,
     .reset = TXE | TC,
     .bits = {.r = kSrErrorsAndIdle | TXE, .rc_w0 = RXNE | TC | LBD | CTS},
     .on_read = &Usart::read_sr,
     .read_repeats = true},
    // Written: the byte to send; read: the receive side, where nothing arrives.
    {.name = "DR",
     .offset = Usart::DR,
     .bits = {.w = 0x01FF},
     .on_read = &Usart::read_dr,
     .on_write = &Usart::dr_written},
    {.name = "BRR", .offset = Usart::BRR, .bits = {.rw = 0xFFFF}},
    {.name = "CR1",
     .offset = Usart::CR1,
     .bits = {.rw = RE | TE | PS | PCE | M | UE | OVER8 | mask_of(kCr1Unmodelled)},
     .unmodelled = kCr1Unmodelled},
    {.name = "CR2", .offset = Usart::CR2, .bits = {.rw = STOP | mask_of(kCr2Unmodelled)}, .unmodelled = kCr2Unmodelled},
    {.name = "CR3",
     .offset = Usart::CR3,
     .bits = {.rw = ONEBIT | mask_of(kCr3Unmodelled)},
     .unmodelled = kCr3Unmodelled},
    {.name = "GTPR", .offset = Usart::GTPR, .bits = {.rw = mask_of(kGtprUnmodelled)}, .unmodelled = kGtprUnmodelled},
};
}  // namespace

Usart::Usart(Board& board) : TablePeripheral(board, block_of(BlockId::Usart2), kRegs) {}

uint64_t Usart::frame_ps() const {
  const uint32_t brr = reg(BRR), cr1 = reg(CR1);
  const uint64_t pclk1 = board_.rcc().pclk1_hz();
  if (brr == 0 || pclk1 == 0) return 0;
  // Clocks per bit: 16 x USARTDIV (BRR as a whole) or 8 x USARTDIV.
  const uint64_t per_bit = (cr1 & OVER8) ? 8u * (brr >> 4) + (brr & 7u) : brr;
  static constexpr uint64_t kStopHalfBits[4] = {2, 1, 4, 3};  // 1, 0.5, 2, 1.5 stop bits
  const uint64_t half_bits = 2u + ((cr1 & M) ? 18u : 16u) + kStopHalfBits[(reg(CR2) & STOP) >> 12];
  return half_bits * per_bit * 1'000'000'000'000ull / (2u * pclk1);
}

uint32_t Usart::read_sr(uint32_t, uint32_t stored) {
  sr_read_ = true;
  return stored;
}

uint32_t Usart::read_dr(uint32_t, uint32_t) {
  reg(SR) &= ~RXNE;  // nothing is ever received
  return 0;
}

void Usart::start_frame(uint8_t byte) {
  shift_ = byte;
  shifting_ = true;
  const uint64_t t = frame_ps();
  if (t == 0) board_.report(ReportKind::GuestError, "USART2 transmits with BRR 0 or PCLK1 off");
  // A stuck transmitter finishes its frame only once it is free again.
  const uint64_t now = board_.now_ps();
  const std::optional<uint64_t> busy_until = board_.faults().uart_busy_until(now);
  const uint64_t from = busy_until ? *busy_until : now;
  deadline_ = from == kNever ? kNever : from + (t ? t : 1);
  // An injected reset cutting this frame comes halfway through it.
  if (board_.faults().reset_in_console_byte() && deadline_ != kNever) board_.schedule_warm_reset(from + t / 2);
  // A frame held by a stuck transmitter leaves once it is free again (one
  // held for good never does).
  if (PinObserver* pins = board_.pin_observer(); pins && t && from != kNever)
    pins->uart_frame(from, t, byte, reg(CR1), reg(CR2));
  board_.reschedule();
}

void Usart::dr_written(const Write& w) {
  const auto byte = static_cast<uint8_t>(w.written & 0xFFu);
  if ((reg(CR1) & (UE | TE)) != (UE | TE)) {
    board_.report(ReportKind::GuestError,
                  "USART2 DR written while the transmitter is off (CR1 UE or TE clear): byte dropped");
    return;
  }
  pins_.check(board_, "transmits");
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
    board_.report(ReportKind::GuestError, "USART2 DR written while TXE is clear: a byte is lost");
  }
}

void Usart::on_deadline() {
  deadline_ = kNever;
  const uint8_t b = shift_;
  ++sent_;
  if (FILE* f = board_.trace(&Trace::uart))
    std::fprintf(f, "uart %s: %s %c\n", board_.time_text().c_str(), text::hex(b, 2).c_str(), std::isprint(b) ? b : '.');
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
