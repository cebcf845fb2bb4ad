// Runs the crosscheck's call sequences on the host build of the library and
// writes each library call, with the buffer it was given and what it
// returned, to a file, so that the Python module's test can make the very
// same calls through orvo.Detector.
//
// Records, one after another:
//   'Q' u16 length, name       a sequence begins
//   'I' ret                    init
//   'L' 768 floats, ret        learn, with the buffer as it was passed
//   'D' 768 floats, ret, sim   detect
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Orvolib.h"
#include "sequences.h"

namespace {

std::FILE* out = nullptr;

void put(const void* data, std::size_t size) { std::fwrite(data, 1, size, out); }

void put_byte(std::uint8_t b) { put(&b, 1); }

void put_call(char kind, const float* buffer) {
  put_byte(static_cast<std::uint8_t>(kind));
  if (buffer != nullptr) put(buffer, sizeof(float) * DATA_INPUT_USER * AXIS_NUMBER);
}

// The sequence lines ("Q <n> <name>\n") name the sequences; the other
// record lines are the crosscheck's own.
void on_line(const char* line) {
  if (line[0] != 'Q') return;
  const char* name = std::strchr(line + 2, ' ');
  if (name == nullptr) return;
  ++name;
  const std::uint16_t length = static_cast<std::uint16_t>(std::strcspn(name, "\n"));
  put_byte('Q');
  put(&length, sizeof length);
  put(name, length);
}

}  // namespace

extern "C" {

orvo_state __real_orvo_anomalydetection_init(void);
orvo_state __real_orvo_anomalydetection_learn(float* buffer);
orvo_state __real_orvo_anomalydetection_detect(float* buffer, uint8_t* similarity);

orvo_state __wrap_orvo_anomalydetection_init(void) {
  const orvo_state r = __real_orvo_anomalydetection_init();
  put_call('I', nullptr);
  put_byte(r);
  return r;
}

orvo_state __wrap_orvo_anomalydetection_learn(float* buffer) {
  put_call('L', buffer);
  const orvo_state r = __real_orvo_anomalydetection_learn(buffer);
  put_byte(r);
  return r;
}

orvo_state __wrap_orvo_anomalydetection_detect(float* buffer, uint8_t* similarity) {
  put_call('D', buffer);
  const orvo_state r = __real_orvo_anomalydetection_detect(buffer, similarity);
  put_byte(r);
  put_byte(*similarity);
  return r;
}

}  // extern "C"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crosscheck_calls FILE\n");
    return 2;
  }
  out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  crosscheck::run_all_sequences(on_line);
  return std::fclose(out) == 0 ? 0 : 1;
}
