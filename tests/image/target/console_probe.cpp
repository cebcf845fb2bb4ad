// Test image for an emulated Cortex-M4 (QEMU netduinoplus2, semihosting).
//
// Built like the firmware image (same start-up, linker script, heap break,
// system-call hooks and newlib), but with a _write that records what the
// C library hands over instead of driving USART2, and with _sbrk, _fstat
// and _isatty wrapped (--wrap) to log their calls. It drives standard
// output and standard error the way the application does, then prints the
// log through semihosting for the host test to judge.
//
// It also checks start-up across a warm reset: on the first boot it writes
// markers into .data, .bss and .orvo and requests a system reset; on the
// second boot it reports what start-up left in them (.data copied again,
// .bss cleared, .orvo untouched).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {
extern std::uint8_t _end[];

void* __real__sbrk(std::ptrdiff_t incr);
int __real__fstat(int file, struct stat* st);
int __real__isatty(int file);
}

namespace {

// --- semihosting output -------------------------------------------------

int semihost(int op, const void* arg) {
  register int r0 asm("r0") = op;
  register const void* r1 asm("r1") = arg;
  asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

[[noreturn]] void semihost_exit() {
  // ADP_Stopped_ApplicationExit: the emulator exits with status 0.
  semihost(0x18, reinterpret_cast<const void*>(0x20026));
  for (;;) {
  }
}

// A line under construction, sent with SYS_WRITE0. Formats only what the
// log needs (text, decimal, hexadecimal), so that reporting never touches
// the C library's streams or heap.
char line[2600];
std::size_t line_len;

void put(const char* s) {
  while (*s != '\0' && line_len + 2 < sizeof line) {
    line[line_len++] = *s++;
  }
}
void put_hex(std::uint32_t v, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) {
    const char c[2] = {hex[(v >> (4 * i)) & 0xFu], '\0'};
    put(c);
  }
}
void put_dec(long v) {
  char buf[24];
  int n = 0;
  unsigned long m = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    buf[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) {
    put("-");
  }
  while (n > 0) {
    const char c[2] = {buf[--n], '\0'};
    put(c);
  }
}
void end_line() {
  line[line_len++] = '\n';
  line[line_len] = '\0';
  semihost(0x04, line);
  line_len = 0;
}

// --- event log --------------------------------------------------------

enum class Kind : std::uint8_t { sbrk, fstat, isatty, write };
struct Event {
  Kind kind;
  int file;
  long arg;               // sbrk: increment; write: length
  std::uintptr_t result;  // sbrk: returned pointer
  std::size_t data;       // write: offset of the bytes in `written`
};
Event events[64];
int event_count;
bool log_overflow;
std::uint8_t written[4096];
std::size_t written_len;

Event* new_event(Kind kind) {
  if (event_count == static_cast<int>(sizeof events / sizeof events[0])) {
    log_overflow = true;
    return nullptr;
  }
  Event* e = &events[event_count++];
  *e = Event{kind, -1, 0, 0, 0};
  return e;
}

// --- markers for the warm-reset check ---------------------------------

constexpr std::uint32_t first_boot_done = 0xC0FFEE01u;
constexpr std::uint32_t data_initial = 0x5EED1234u;
volatile std::uint32_t data_word = data_initial;
volatile std::uint32_t bss_word;
__attribute__((section(".orvo"))) volatile std::uint32_t orvo_word;

void report_log() {
  for (int i = 0; i < event_count; ++i) {
    const Event& e = events[i];
    switch (e.kind) {
      case Kind::sbrk:
        put("sbrk ");
        put_dec(e.arg);
        put(" ");
        put_hex(static_cast<std::uint32_t>(e.result), 8);
        break;
      case Kind::fstat:
        put("fstat ");
        put_dec(e.file);
        break;
      case Kind::isatty:
        put("isatty ");
        put_dec(e.file);
        break;
      case Kind::write:
        put("write ");
        put_dec(e.file);
        put(" ");
        put_dec(e.arg);
        put(" ");
        for (long k = 0; k < e.arg && e.data + static_cast<std::size_t>(k) < written_len; ++k) {
          put_hex(written[e.data + static_cast<std::size_t>(k)], 2);
        }
        break;
    }
    end_line();
  }
  if (log_overflow) {
    put("log overflow");
    end_line();
  }
}

void console_session() {
  // The application's first line, then a formatted one.
  puts("Hello World !!!\r");
  printf("Prediction process (%d), similarity (%d)\r\n", 3, 97);
  // Text without a line end stays buffered until one arrives.
  printf("abc");
  printf("def\r\n");
  // A buffer that fills without a line end goes out whole when the next
  // character arrives; the rest follows at the line end.
  for (int i = 0; i < 1030; ++i) {
    putchar('A' + i % 26);
  }
  putchar('\n');
  // Standard error is unbuffered.
  fputs("ERR", stderr);

  report_log();
  put("end ");
  put_hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(_end)), 8);
  end_line();
  put("stdout size ");
  put_dec(stdout->_bf._size);
  put(" line-buffered ");
  put_dec((stdout->_flags & __SLBF) != 0 ? 1 : 0);
  put(" unbuffered ");
  put_dec((stdout->_flags & __SNBF) != 0 ? 1 : 0);
  end_line();
}

}  // namespace

extern "C" {

void* __wrap__sbrk(std::ptrdiff_t incr) {
  void* result = __real__sbrk(incr);
  if (Event* e = new_event(Kind::sbrk)) {
    e->arg = incr;
    e->result = reinterpret_cast<std::uintptr_t>(result);
  }
  return result;
}

int __wrap__fstat(int file, struct stat* st) {
  if (Event* e = new_event(Kind::fstat)) {
    e->file = file;
  }
  return __real__fstat(file, st);
}

int __wrap__isatty(int file) {
  if (Event* e = new_event(Kind::isatty)) {
    e->file = file;
  }
  return __real__isatty(file);
}

// Records what a real _write would transmit and reports it all written.
int _write(int file, char* ptr, int len) {
  if (Event* e = new_event(Kind::write)) {
    e->file = file;
    e->arg = len;
    e->data = written_len;
    for (int i = 0; i < len && written_len < sizeof written; ++i) {
      written[written_len++] = static_cast<std::uint8_t>(ptr[i]);
    }
  }
  return len;
}

// The board's system initialisation: FPU access only.
void SystemInit(void) { *reinterpret_cast<volatile std::uint32_t*>(0xE000ED88u) |= 0x00F00000u; }

// A fault reports itself and ends the run; the other core handlers come
// from the emulator's test images (tests/emu/target/handlers.cpp).
void HardFault_Handler(void) {
  put("hardfault");
  end_line();
  semihost_exit();
}
void SysTick_Handler(void) {}

}  // extern "C"

int main() {
  if (orvo_word != first_boot_done) {
    put("boot 1");
    end_line();
    console_session();
    data_word = 0;
    bss_word = 0xDEADBEEFu;
    orvo_word = first_boot_done;
    // SYSRESETREQ: a warm reset; RAM keeps its contents.
    *reinterpret_cast<volatile std::uint32_t*>(0xE000ED0Cu) = 0x05FA0004u;
    for (;;) {
    }
  }
  put("boot 2 data ");
  put_hex(data_word, 8);
  put(" bss ");
  put_hex(bss_word, 8);
  put(" orvo ");
  put_hex(orvo_word, 8);
  end_line();
  semihost_exit();
}
