// A broken replacement of the library's _fminf (it returns its second
// argument), linked into a second vibrane-sim build: the library's init
// self-test must then fail.
extern "C" float _fminf(float, float b) { return b; }
