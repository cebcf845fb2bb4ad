// The console's stream behaviour with the image's newlib, start-up and
// system-call hooks, observed on an emulated Cortex-M4: the test image
// tests/image/target/console_probe runs under QEMU (netduinoplus2) and
// reports through semihosting every _sbrk, _fstat, _isatty and _write call
// the C library made, then the state start-up left after a warm reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct Event {
  std::string kind;       // sbrk, fstat, isatty, write
  long a = 0;             // sbrk: increment; fstat/isatty/write: descriptor
  long b = 0;             // write: length
  std::uint32_t ptr = 0;  // sbrk: returned pointer
  std::string bytes;      // write: the bytes handed over
};

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The probe finishes in well under a second; a QEMU that hangs is stopped.
constexpr int kQemuSeconds = 60;

class ConsoleProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string image = CONSOLE_PROBE_IMAGE;
    const std::string qemu = QEMU_SYSTEM_ARM;
    if (!std::filesystem::exists(image)) {
      error_ = "test image " + image + " is missing: build the firmware preset first";
      return;
    }
    if (qemu.empty() || !std::filesystem::exists(qemu)) {
      error_ = "qemu-system-arm is not installed (scripts/setup.sh installs it)";
      return;
    }
    // All QEMU prints is the probe's report: the semihosting console goes
    // to its standard error, and the serial ports and monitor are off.
    const test_support::Ran q =
        test_support::run_program(qemu,
                                  {"-M", "netduinoplus2", "-nographic", "-monitor", "none", "-serial", "null",
                                   "-semihosting-config", "enable=on,target=native", "-kernel", image},
                                  {.timeout_seconds = kQemuSeconds});
    output_ = q.out + q.err;
    if (q.timed_out) {
      error_ = "the probe did not finish under QEMU within " + std::to_string(kQemuSeconds) + " s; output:\n" + output_;
      return;
    }
    if (q.status != 0) {
      error_ = "the probe did not finish cleanly under QEMU (status " + std::to_string(q.status) + ", signal " +
               std::to_string(q.signal) + "); output:\n" + output_;
      return;
    }
    parse();
  }

  static void parse() {
    std::istringstream in(output_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "boot") {
        int boot = 0;
        words >> boot;
        if (boot == 2) {
          std::string label;
          words >> label >> std::hex >> data_ >> label >> bss_ >> label >> orvo_;
          second_boot_ = true;
        }
        continue;
      }
      if (word == "end") {
        words >> std::hex >> end_;
        continue;
      }
      if (word == "stdout") {
        std::string label;
        words >> label >> stdout_size_ >> label >> line_buffered_ >> label >> unbuffered_;
        continue;
      }
      Event e;
      e.kind = word;
      if (word == "sbrk") {
        words >> e.a >> std::hex >> e.ptr;
      } else if (word == "fstat" || word == "isatty") {
        words >> e.a;
      } else if (word == "write") {
        std::string hex;
        words >> e.a >> e.b >> hex;
        e.bytes = unhex(hex);
      } else {
        error_ = "unexpected probe output: " + line;
        return;
      }
      events_.push_back(e);
    }
    if (!second_boot_ || end_ == 0) {
      error_ = "incomplete probe output:\n" + output_;
    }
  }

  void SetUp() override { ASSERT_TRUE(error_.empty()) << error_; }

  // Writes in order, with everything between them.
  static std::vector<Event> writes() {
    std::vector<Event> w;
    for (const Event& e : events_) {
      if (e.kind == "write") {
        w.push_back(e);
      }
    }
    return w;
  }

  static inline std::string output_;
  static inline std::string error_;
  static inline std::vector<Event> events_;
  static inline std::uint32_t end_ = 0;
  static inline long stdout_size_ = 0;
  static inline int line_buffered_ = -1;
  static inline int unbuffered_ = -1;
  static inline bool second_boot_ = false;
  static inline std::uint32_t data_ = 0, bss_ = 0, orvo_ = 0;
};

TEST_F(ConsoleProbe, FirstWriteSetsUpStdoutFromTheHeap) {
  // Up to the first _write: the heap start is asked for first, then
  // standard output is found to be a character device, its buffer is
  // taken from the heap, and the descriptor is found to be a terminal.
  std::size_t first_write = events_.size();
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind == "write") {
      first_write = i;
      break;
    }
  }
  ASSERT_LT(first_write, events_.size());
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_[0].kind, "sbrk");
  EXPECT_EQ(events_[0].a, 0) << "the first _sbrk call should ask for the current break";
  EXPECT_EQ(events_[0].ptr, end_) << "the first _sbrk call should return _end";

  int fstat_at = -1, isatty_at = -1, buffer_at = -1;
  for (std::size_t i = 0; i < first_write; ++i) {
    const Event& e = events_[i];
    if (e.kind == "fstat" && e.a == 1 && fstat_at < 0) fstat_at = static_cast<int>(i);
    if (e.kind == "isatty" && e.a == 1 && isatty_at < 0) isatty_at = static_cast<int>(i);
    if (e.kind == "sbrk" && e.a >= 1024 && fstat_at >= 0 && buffer_at < 0) buffer_at = static_cast<int>(i);
  }
  EXPECT_GE(fstat_at, 0) << "no _fstat(1) before the first write";
  EXPECT_GT(buffer_at, fstat_at) << "no heap growth for the buffer after _fstat(1)";
  EXPECT_GT(isatty_at, buffer_at) << "no _isatty(1) after the buffer was taken";
  EXPECT_EQ(stdout_size_, 1024);
  EXPECT_EQ(line_buffered_, 1);
  EXPECT_EQ(unbuffered_, 0);
}

TEST_F(ConsoleProbe, HeapGrowsOnlyDuringTheFirstWrite) {
  bool seen_write = false;
  for (const Event& e : events_) {
    if (e.kind == "write") seen_write = true;
    if (seen_write) {
      EXPECT_NE(e.kind, "sbrk") << "later lines must not allocate";
      EXPECT_NE(e.kind, "fstat");
    }
  }
}

TEST_F(ConsoleProbe, EachLineLeavesInOneWrite) {
  const std::vector<Event> w = writes();
  ASSERT_GE(w.size(), 3u);
  const std::vector<std::string> lines = {"Hello World !!!\r\n", "Prediction process (3), similarity (97)\r\n",
                                          "abcdef\r\n"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(w[i].a, 1) << "write " << i;
    EXPECT_EQ(w[i].b, static_cast<long>(lines[i].size())) << "write " << i;
    EXPECT_EQ(w[i].bytes, lines[i]) << "write " << i;
  }
}

TEST_F(ConsoleProbe, FullBufferIsFlushedWholeThenTheRestAtTheLineEnd) {
  const std::vector<Event> w = writes();
  ASSERT_GE(w.size(), 5u);
  std::string text;
  for (int i = 0; i < 1030; ++i) {
    text.push_back(static_cast<char>('A' + i % 26));
  }
  EXPECT_EQ(w[3].b, 1024);
  EXPECT_EQ(w[3].bytes, text.substr(0, 1024));
  EXPECT_EQ(w[4].b, 7);
  EXPECT_EQ(w[4].bytes, text.substr(1024) + "\n");
}

TEST_F(ConsoleProbe, StandardErrorWritesOneCharacterAtATime) {
  const std::vector<Event> w = writes();
  ASSERT_EQ(w.size(), 8u) << "expected five stdout writes and three stderr writes";
  for (std::size_t i = 5; i < 8; ++i) {
    EXPECT_EQ(w[i].a, 2);
    EXPECT_EQ(w[i].b, 1);
  }
  EXPECT_EQ(w[5].bytes + w[6].bytes + w[7].bytes, "ERR");
}

TEST_F(ConsoleProbe, WarmResetCopiesDataClearsBssAndKeepsOrvo) {
  EXPECT_EQ(data_, 0x5EED1234u) << ".data should be copied again from flash";
  EXPECT_EQ(bss_, 0u) << ".bss should be cleared";
  EXPECT_EQ(orvo_, 0xC0FFEE01u) << ".orvo should keep what the previous run left";
}

}  // namespace
