// Standard output routed through the firmware's _write, as newlib does on
// the board: line-buffered with a 1024-byte buffer, so each console line
// reaches _write (and HAL_UART_Transmit) in one piece.
#pragma once

#include <cstdio>

namespace vibrane_sim {

class FirmwareStdout {
 public:
  FirmwareStdout();
  ~FirmwareStdout();
  FirmwareStdout(const FirmwareStdout&) = delete;
  FirmwareStdout& operator=(const FirmwareStdout&) = delete;

  // The process's real standard output, where the USART2 wire goes.
  FILE* real() const { return real_; }
  // From now on whatever the firmware still writes is dropped (the run has
  // stopped; the board takes no more accesses).
  void detach() { detached_ = true; }

 private:
  static ssize_t write(void* cookie, const char* buf, size_t size);
  FILE* real_;
  FILE* stream_ = nullptr;
  bool detached_ = false;
};

}  // namespace vibrane_sim
