// An application _fminf that returns the larger value, in place of the
// library's weak one: init's self-test fails, as with a broken run-time.
#include "Orvolib.h"

extern "C" float _fminf(float a, float b) { return a < b ? b : a; }
