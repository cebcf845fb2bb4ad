// The replaceable minimum used by init's self-test. It is weak so that an
// application's own _fminf takes its place at link time; kept in a file of
// its own so that the compiler never sees it next to its caller.
#include <math.h>

#include "Orvolib.h"

extern "C" __attribute__((weak)) float _fminf(float first, float second) { return fminf(first, second); }
