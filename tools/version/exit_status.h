// The exit statuses of vibrane-sim, vibrane-emu and orvo-replay: one table,
// so that a script or a CI job reads the same number the same way whichever
// tool it ran. A bad option or a bad input is 2 in all of them.
#pragma once

#include <string>

namespace vibrane {

enum ExitStatus : int {
  kExitOk = 0,            // the run ended at its limit (or the end of a recording), every --expect matched
  kExitOutputFailed = 1,  // the tool's own output could not be written (a full device, a closed stdout)
  kExitUsage = 2,         // bad command line or input (image, recording)
  kExitParked = 3,        // the firmware stopped for good
  kExitModelError = 4,    // a peripheral model reported an error
  kExitExpectMissed = 5,  // an --expect pattern matched no console line before the run ended
  kExitFailOn = 6,        // a console line matched a --fail-on pattern (the run ended there)
  kExitFaultStorm = 7,    // faults repeated without end (the run was cut short)
  kExitSignalBase = 128,  // + the signal's number: SIGINT (130) or SIGTERM (143) ended the run
};

// One line per status for a tool's --help: "  2  bad command line ...".
struct ExitStatusLine {
  int status;
  const char* meaning;
};

inline constexpr ExitStatusLine kBoardExitStatuses[] = {
    {kExitOk, "the run ended at its limit or at the end of a recording, and every --expect matched"},
    {kExitOutputFailed,
     "standard output, the --vcd or the --summary-json file could not be written (full device, closed)"},
    {kExitUsage, "bad command line, image or input"},
    {kExitParked, "the firmware stopped for good"},
    {kExitModelError, "a model reported an error"},
    {kExitExpectMissed, "an --expect pattern matched no console line before the run ended"},
    {kExitFailOn, "a console line matched a --fail-on pattern"},
    {kExitFaultStorm, "faults repeated without end (vibrane-emu; the run was cut short)"},
    {130, "SIGINT ended the run (143: SIGTERM); the summary is printed all the same"},
};

}  // namespace vibrane
