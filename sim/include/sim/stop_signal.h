// SIGINT and SIGTERM end a run as its limit would, with its summary: the
// handler only notes the signal; the board sees it at its next event and
// stops the run from there (nothing but a flag is touched in the handler).
#pragma once

namespace sim {

// Installs the handlers (once per process).
void catch_stop_signals();
// The signal that asked the run to end, or 0.
int stop_signal();

}  // namespace sim
