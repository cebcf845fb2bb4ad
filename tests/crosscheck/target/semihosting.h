// The two semihosting operations the crosscheck image needs: text out to the
// debugger's (here QEMU's) console and the end of the run with its outcome.
#pragma once

namespace semihosting {

// Writes a NUL-terminated string (SYS_WRITE0).
void write0(const char* text);

// Ends the run (SYS_EXIT): QEMU exits with status 0 on success, 1 otherwise.
[[noreturn]] void exit(bool success);

}  // namespace semihosting
