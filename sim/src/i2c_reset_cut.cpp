// What a reset in the middle of a transfer leaves on the bus. The
// interface itself restarts from its reset state, but the device is a chip
// of its own: while it sends a byte of a read it drives SDA bit by bit,
// most significant first, changing it only while SCL is low. Cut while it
// drives a 0, it keeps SDA low; every SCL pulse the master makes from then
// on shifts out the next bit, so SDA is released at the first 1 bit or,
// at the latest, after bit 0, when the acknowledge slot belongs to the
// master again.

#include "sim/board.h"
#include "sim/i2c.h"

namespace sim {

void I2c::reset_in_byte(I2cPhase phase) {
  if (board_.faults().reset_in_transfer(transfer_, phase)) board_.schedule_warm_reset(wire_start_ + 9 * bit_ps() / 2);
}

unsigned I2c::device_holds_sda_after_reset() {
  if (action_ != Action::RxDone || phase_ != Phase::Receive || !device_) return 0;
  const uint64_t bit = bit_ps();
  if (bit == 0) return 0;
  const uint64_t now = board_.now_ps();
  const uint64_t k = now > wire_start_ ? (now - wire_start_) / bit : 0;  // the bit on the wire
  if (k >= 8) return 0;                                                  // the acknowledge slot: the master drives it
  // The byte the device is sending: its register as it reads now.
  const uint8_t byte = device_->read();
  unsigned pulses = 0;
  while (k + pulses < 8 && !(byte & (0x80u >> (k + pulses)))) ++pulses;
  return pulses;
}

}  // namespace sim
