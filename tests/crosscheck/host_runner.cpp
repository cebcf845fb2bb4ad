// Host side of the crosscheck: runs the shared call sequences through the
// host build of Orvolib and prints their records on standard output.
#include <cstdio>

#include "sequences.h"

namespace {

bool g_write_failed = false;

void emit_line(const char* line) {
  if (std::fputs(line, stdout) == EOF) g_write_failed = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "%s: takes no arguments (writes the host records to standard output)\n", argv[0]);
    return 2;
  }
  crosscheck::run_all_sequences(&emit_line);
  if (std::fflush(stdout) != 0 || g_write_failed) {
    std::fprintf(stderr, "%s: could not write the records to standard output\n", argv[0]);
    return 1;
  }
  return 0;
}
