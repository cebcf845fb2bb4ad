#include "console.h"

#include <climits>
#include <stdexcept>

#include "sim/board.h"

extern "C" int _write(int file, char* ptr, int len);

namespace vibrane_sim {

FirmwareStdout::FirmwareStdout() : real_(stdout) {
  cookie_io_functions_t io{};
  io.write = &FirmwareStdout::write;
  stream_ = fopencookie(this, "w", io);
  if (!stream_) throw std::runtime_error("cannot create the firmware's standard output stream");
  if (setvbuf(stream_, nullptr, _IOLBF, 1024) != 0) {
    fclose(stream_);
    throw std::runtime_error("cannot set the firmware's standard output buffer");
  }
  stdout = stream_;
}

FirmwareStdout::~FirmwareStdout() {
  detached_ = true;
  stdout = real_;
  fclose(stream_);
}

ssize_t FirmwareStdout::write(void* cookie, const char* buf, size_t size) {
  auto* self = static_cast<FirmwareStdout*>(cookie);
  if (self->detached_) return static_cast<ssize_t>(size);
  const int len = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  try {
    // _write reports every byte written, as the firmware's does.
    const int n = _write(1, const_cast<char*>(buf), len);
    if (n < 0) return -1;
  } catch (const sim::Stop&) {
    // The run stopped inside a transmit. The stream is C code: the stop
    // must not unwind through it. The firmware meets the stop again at
    // its next register access.
    self->detached_ = true;
  }
  return len;
}

}  // namespace vibrane_sim
