// System-call hooks through which newlib's streams reach the board.
//
// Only standard output is used: every descriptor is reported as a
// character device that is a terminal, so newlib line-buffers standard
// output with a BUFSIZ buffer from the heap. _write (the UART transmit)
// lives with the application's console in console.cpp; _sbrk lives in
// sysmem.cpp.
// Nothing reads, closes or repositions a stream; those hooks exist because
// every stream refers to them.
#include <sys/stat.h>

#include <cerrno>

extern "C" {

// Character input for _read. The firmware reads nothing, so by default
// there is no input: the hook answers -1 (end of file). A module that
// defines __io_getchar takes its place.
__attribute__((weak)) int __io_getchar(void) { return -1; }

// Stores up to len characters from __io_getchar at ptr and returns how
// many it stored: len, or fewer when the hook reports end of input (-1).
int _read(int file, char* ptr, int len) {
  (void)file;
  int count = 0;
  while (count < len) {
    const int c = __io_getchar();
    if (c < 0) {
      break;
    }
    ptr[count] = static_cast<char>(c);
    ++count;
  }
  return count;
}

int _close(int file) {
  (void)file;
  return -1;
}

// Every descriptor is a character device; the other fields are left as
// they are.
int _fstat(int file, struct stat* st) {
  (void)file;
  st->st_mode = S_IFCHR;
  return 0;
}

int _isatty(int file) {
  (void)file;
  return 1;
}

int _lseek(int file, int ptr, int dir) {
  (void)file;
  (void)ptr;
  (void)dir;
  return 0;
}

// There are no processes and no signals to deliver: exit() and abort()
// end here, spinning with interrupts as they are, like a return from main.
[[noreturn]] void _exit(int status) {
  (void)status;
  for (;;) {
  }
}

int _getpid(void) { return 1; }

int _kill(int pid, int sig) {
  (void)pid;
  (void)sig;
  errno = EINVAL;
  return -1;
}

}  // extern "C"
