// The call sequences that the host build and the Cortex-M4 build of Orvolib
// both run. This one source is compiled into the host runner and into the
// target image, so both sides make exactly the same calls with exactly the
// same buffers; every call yields one record line (see record_writer.h).
//
// Record lines:
//   Q <seq> <name>                     a sequence begins
//   C <seq> <call> op=... in=... ret=... sim=... <state fields>
//                                      one library call and the state after it
//   E sequences=<n> calls=<n>          the run is complete
#pragma once

#include <cstdint>

#include "record_writer.h"

namespace crosscheck {

struct run_totals {
  uint32_t sequences;
  uint32_t calls;
};

// Runs every sequence, handing each record line to `emit`.
run_totals run_all_sequences(emit_fn emit);

}  // namespace crosscheck
