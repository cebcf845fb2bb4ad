// The call sequences run on both sides of the crosscheck (see sequences.h).
//
// Everything here is integer arithmetic or exact conversions: the sample
// generator uses its own 32-bit PRNG and an integer sine approximation, and
// special values are written as bit patterns, so the buffers are identical
// on every platform. No standard-library random distributions, no libm.
#include "sequences.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "orvo_internal.h"

namespace crosscheck {
namespace {

constexpr int kSamples = DATA_INPUT_USER;
constexpr int kAxes = AXIS_NUMBER;
constexpr int kValues = kSamples * kAxes;
constexpr int kHalf = kSamples / 2;

// Special values as bit patterns.
constexpr uint32_t kQuietNaN = 0x7FC00000u;
constexpr uint32_t kNegQuietNaN = 0xFFC00000u;
constexpr uint32_t kSignallingNaN = 0x7F800001u;
constexpr uint32_t kPayloadNaN = 0x7FC12345u;
constexpr uint32_t kPosInf = 0x7F800000u;
constexpr uint32_t kNegInf = 0xFF800000u;
constexpr uint32_t kMaxFloat = 0x7F7FFFFFu;
constexpr uint32_t kNegMaxFloat = 0xFF7FFFFFu;
constexpr uint32_t kMinSubnormal = 0x00000001u;
constexpr uint32_t kMaxSubnormal = 0x007FFFFFu;
constexpr uint32_t kNegZero = 0x80000000u;
constexpr float kTwo24 = 16777216.0f;

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// The buffer handed to every learn and detect call.
float g_buffer[kValues];

float& at(int sample, int axis) { return g_buffer[kAxes * sample + axis]; }

// splitmix32-style generator: unsigned 32-bit arithmetic only, so every
// platform produces the same stream from the same seed.
class prng {
 public:
  explicit prng(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ += 0x9E3779B9u;
    uint32_t z = state_;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
  }
  // A value in [lo, hi], both inclusive; hi - lo must stay below 2^31.
  int32_t range(int32_t lo, int32_t hi) {
    const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
    return lo + static_cast<int32_t>(next() % span);
  }

 private:
  uint32_t state_;
};

// amplitude * sin(2 pi phase / 2^16), from Bhaskara's rational
// approximation in 64-bit integers.
int32_t tone(uint32_t phase16, int32_t amplitude) {
  const int64_t t = phase16 & 0x7FFFu;  // 0 to pi as 0 to 32768
  const int64_t u = t * (32768 - t);
  const int64_t num = 16 * u;
  const int64_t den = 5LL * 32768 * 32768 - 4 * u;
  const int64_t v = static_cast<int64_t>(amplitude) * num / den;
  return static_cast<int32_t>((phase16 & 0x8000u) != 0u ? -v : v);
}

// One axis of simulated accelerometer output: offset, a tone and noise.
struct axis_profile {
  int32_t offset;
  int32_t amplitude;
  uint32_t step;  // phase advance per sample, 2^32 = one cycle
  int32_t noise;  // uniform noise in [-noise, noise]
};

struct motion_profile {
  axis_profile axis[kAxes];
};

// How an abnormal buffer departs from its profile.
struct variation {
  int32_t gain_percent;
  int32_t offset_shift;
  int32_t noise_percent;
};

constexpr variation kNormal{100, 0, 100};

motion_profile profile_from_seed(uint32_t seed) {
  prng r(seed * 2654435761u + 1u);
  motion_profile p{};
  for (int a = 0; a < kAxes; ++a) {
    axis_profile& ax = p.axis[a];
    // z carries gravity: about 16384 counts at 2 g full scale.
    ax.offset = a == 2 ? 16384 + r.range(-1500, 1500) : r.range(-2500, 2500);
    ax.amplitude = r.range(200, 7000);
    const uint32_t cycles = static_cast<uint32_t>(r.range(1, 24));
    ax.step = (cycles << 24) + (r.next() & 0x00FFFFFFu);
    ax.noise = r.range(10, 700);
  }
  return p;
}

// Offsets near the ends of the 16-bit range, so that readings saturate.
motion_profile saturating_profile() {
  motion_profile p{};
  p.axis[0] = {-31000, 6000, 5u << 24, 300};
  p.axis[1] = {0, 32000, 3u << 24, 2000};
  p.axis[2] = {30500, 7000, 11u << 24, 400};
  return p;
}

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

void fill_motion(prng& r, const motion_profile& p, variation var) {
  for (int a = 0; a < kAxes; ++a) {
    const axis_profile& ax = p.axis[a];
    const uint32_t phase0 = r.next();
    const int32_t amplitude = ax.amplitude * var.gain_percent / 100;
    const int32_t noise = ax.noise * var.noise_percent / 100;
    for (int j = 0; j < kSamples; ++j) {
      const uint32_t phase = phase0 + static_cast<uint32_t>(j) * ax.step;
      int32_t v = ax.offset + var.offset_shift + tone(phase >> 16, amplitude);
      if (noise > 0) v += r.range(-noise, noise);
      // Readings are whole numbers; the conversion to float is exact.
      at(j, a) = static_cast<float>(clamp16(v));
    }
  }
}

void fill_constant(float x, float y, float z) {
  for (int j = 0; j < kSamples; ++j) {
    at(j, 0) = x;
    at(j, 1) = y;
    at(j, 2) = z;
  }
}

void fill_axis(int axis, int from, int to, uint32_t bits) {
  for (int j = from; j < to; ++j) at(j, axis) = from_bits(bits);
}

void fill_all_axes(int from, int to, uint32_t bits) {
  for (int a = 0; a < kAxes; ++a) fill_axis(a, from, to, bits);
}

uint32_t fnv1a(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Runs the library calls and writes one record per call.
class session {
 public:
  explicit session(emit_fn emit) : out_(emit) {}

  void sequence(const char* name) {
    ++sequences_;
    call_ = 0;
    // Each sequence starts from the sensitivity the system always runs with.
    sensitivity = 1.0f;
    out_.begin('Q');
    out_.number(sequences_);
    out_.word(name);
    out_.end();
  }

  orvo_state init() {
    const orvo_state r = orvo_anomalydetection_init();
    record("init", false, r, false, 0);
    return r;
  }

  orvo_state learn() {
    const orvo_state r = orvo_anomalydetection_learn(g_buffer);
    record("learn", true, r, false, 0);
    return r;
  }

  orvo_state detect() {
    // A value detect never writes, to show that it always writes the byte.
    uint8_t similarity = 0xA5;
    const orvo_state r = orvo_anomalydetection_detect(g_buffer, &similarity);
    record("detect", true, r, true, similarity);
    return r;
  }

  run_totals finish() {
    out_.begin('E');
    out_.decimal_field("sequences", sequences_);
    out_.decimal_field("calls", calls_);
    out_.end();
    return run_totals{sequences_, calls_};
  }

 private:
  void record(const char* op, bool with_input, uint8_t ret, bool with_similarity, uint8_t similarity) {
    ++call_;
    ++calls_;
    const detector_state_t& st = detector_state;
    out_.begin('C');
    out_.number(sequences_);
    out_.number(call_);
    out_.text_field("op", op);
    if (with_input) {
      out_.hex_field("in", fnv1a(g_buffer, sizeof g_buffer), 8);
    } else {
      out_.text_field("in", "-");
    }
    out_.hex_field("ret", ret, 2);
    if (with_similarity) {
      out_.hex_field("sim", similarity, 2);
    } else {
      out_.text_field("sim", "-");
    }
    out_.hex_field("status", st.status, 2);
    out_.hex_field("learn_count", st.learn_count, 8);
    out_.hex_field("init_done", st.init_done, 2);
    out_.hex_field("score_count", st.score_count, 8);
    out_.float_field("max_dev_avg", st.max_dev_avg);
    out_.float_field("mean_dev_avg", st.mean_dev_avg);
    out_.float_field("max_dev_weight", st.max_dev_weight);
    out_.float_field("mean_dev_weight", st.mean_dev_weight);
    out_.float_field("limit_gain", st.limit_gain);
    out_.float_field("max_dev_limit", st.max_dev_limit);
    out_.float_field("mean_dev_limit", st.mean_dev_limit);
    out_.float_field("feature_mean", st.feature_mean, ORVO_FEATURE_NUMBER);
    out_.float_field("feature_std", st.feature_std, ORVO_FEATURE_NUMBER);
    out_.float_field("last_scale", last_scale);
    out_.float_field("sensitivity", sensitivity);
    out_.float_field("axis_features", &axis_features[0][0], ORVO_FEATURE_NUMBER);
    // Extraction copies the samples bit for bit, so the scratch axis (the
    // last buffer's z axis) must hash the same on both sides.
    out_.hex_field("scratch_hash", fnv1a(axis_scratch, sizeof axis_scratch), 8);
    out_.end();
  }

  record_writer out_;
  uint32_t sequences_ = 0;
  uint32_t call_ = 0;
  uint32_t calls_ = 0;
};

// Where a sequence's buffers come from: the generator and the motion
// profile it follows.
struct sample_source {
  prng r;
  motion_profile p;
};

sample_source source_from_seed(uint32_t seed) { return {prng(seed), profile_from_seed(seed)}; }

// Learns `count` normal buffers of the profile.
void learn_normal(session& s, prng& r, const motion_profile& p, int count) {
  for (int i = 0; i < count; ++i) {
    fill_motion(r, p, kNormal);
    s.learn();
  }
}

// Detects one buffer of the profile, departing from it by `v`.
void detect_one(session& s, prng& r, const motion_profile& p, variation v = kNormal) {
  fill_motion(r, p, v);
  s.detect();
}

// Begins sequence `name` on a freshly initialised library, then learns
// `learnt` normal buffers from the source; returns the source for the
// rest of the sequence.
sample_source start(session& s, const char* name, sample_source source, int learnt = 0) {
  s.sequence(name);
  s.init();
  learn_normal(s, source.r, source.p, learnt);
  return source;
}

// Detects normal buffers and a range of abnormal ones, so that the
// similarities spread over 0 to 100.
void detect_mixed(session& s, prng& r, const motion_profile& p) {
  static const variation kVariations[] = {
      {100, 0, 100},   {100, 0, 100},   {120, 0, 100}, {150, 0, 100}, {300, 0, 100},
      {100, 150, 100}, {100, 800, 100}, {100, 0, 400}, {40, 0, 100},  {100, -3000, 100},
  };
  for (const variation& v : kVariations) detect_one(s, r, p, v);
  // One shock: a single saturated sample in the second half of x.
  fill_motion(r, p, kNormal);
  at(200, 0) = 32767.0f;
  s.detect();
}

// Learning counts around the thresholds of the library.
void learning_counts(session& s) {
  static const struct {
    const char* name;
    int count;
  } kCounts[] = {
      {"learn_count_1", 1}, {"learn_count_2", 2},   {"learn_count_3", 3},
      {"learn_count_9", 9}, {"learn_count_10", 10}, {"learn_count_25", 25},
  };
  uint32_t seed = 100;
  for (const auto& c : kCounts) {
    auto [r, p] = start(s, c.name, source_from_seed(seed++), c.count);
    detect_one(s, r, p);
    detect_one(s, r, p, variation{200, 500, 100});
  }
}

void realistic_runs(session& s) {
  static const uint32_t kSeeds[] = {1u, 2u, 3u, 0xC0FFEEu, 12345u, 777u};
  static const char* const kNames[] = {"motion_seed_1",      "motion_seed_2",     "motion_seed_3",
                                       "motion_seed_c0ffee", "motion_seed_12345", "motion_seed_777"};
  for (int i = 0; i < 6; ++i) {
    auto [r, p] = start(s, kNames[i], source_from_seed(kSeeds[i]), 10);
    detect_mixed(s, r, p);
  }
  auto [r, p] = start(s, "motion_saturating", sample_source{prng(99), saturating_profile()}, 10);
  detect_mixed(s, r, p);
}

void lifecycle(session& s) {
  auto [r, p] = start(s, "detect_before_learning", source_from_seed(7));
  detect_one(s, r, p);
  s.detect();
  s.learn();
  s.detect();

  s.sequence("learning_resumed_after_detection");
  s.init();
  learn_normal(s, r, p, 10);
  for (int i = 0; i < 3; ++i) detect_one(s, r, p, i == 2 ? variation{250, 0, 100} : kNormal);
  learn_normal(s, r, p, 5);
  fill_motion(r, p, variation{250, 0, 100});
  s.learn();
  for (int i = 0; i < 3; ++i) detect_one(s, r, p, i == 2 ? variation{250, 0, 100} : kNormal);

  s.sequence("second_init");
  s.init();
  learn_normal(s, r, p, 12);
  detect_one(s, r, p);
  s.init();
  s.detect();
  learn_normal(s, r, p, 10);
  detect_one(s, r, p, variation{150, 0, 100});
  s.init();
  s.init();
}

void constant_buffers(session& s) {
  s.sequence("constant_buffers");
  s.init();
  fill_constant(1000.0f, -500.0f, 16384.0f);
  for (int i = 0; i < 10; ++i) s.learn();
  s.detect();
  fill_constant(1001.0f, -500.0f, 16384.0f);
  s.detect();
  fill_constant(-32768.0f, 32767.0f, 0.0f);
  s.detect();

  s.sequence("constant_buffers_varying");
  s.init();
  for (int i = 0; i < 10; ++i) {
    const float c = static_cast<float>(100 * i - 300);
    fill_constant(c, -c, 2.0f * c);
    s.learn();
  }
  fill_constant(50.0f, -50.0f, 100.0f);
  s.detect();
  fill_constant(-32768.0f, -32768.0f, -32768.0f);
  s.detect();

  s.sequence("all_zero_buffers");
  s.init();
  fill_constant(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 10; ++i) s.learn();
  s.detect();
  prng r(11);
  detect_one(s, r, profile_from_seed(11));

  s.sequence("x_axis_always_zero");
  s.init();
  const motion_profile p = profile_from_seed(12);
  for (int i = 0; i < 10; ++i) {
    fill_motion(r, p, kNormal);
    fill_axis(0, 0, kSamples, 0u);
    s.learn();
  }
  fill_motion(r, p, kNormal);
  fill_axis(0, 0, kSamples, 0u);
  s.detect();
  detect_one(s, r, p);
}

// A change applied to a normal buffer: special values in chosen places.
struct modifier {
  const char* name;
  void (*apply)();
};

// A normal buffer of the profile with the modifier's change.
void fill_changed(prng& r, const motion_profile& p, const modifier& m) {
  fill_motion(r, p, kNormal);
  m.apply();
}

void mod_nan_x0() { at(0, 0) = from_bits(kQuietNaN); }
void mod_nan_y0() { at(0, 1) = from_bits(kNegQuietNaN); }
void mod_snan_z0() { at(0, 2) = from_bits(kSignallingNaN); }
void mod_nan_all0() {
  at(0, 0) = from_bits(kPayloadNaN);
  at(0, 1) = from_bits(kQuietNaN);
  at(0, 2) = from_bits(kNegQuietNaN);
}
void mod_nan_y_second_half() { fill_axis(1, kHalf, kSamples, kQuietNaN); }
void mod_nan_x_second_half() { fill_axis(0, kHalf, kSamples, kNegQuietNaN); }
void mod_nan_all_second_half() { fill_all_axes(kHalf, kSamples, kSignallingNaN); }
void mod_nan_z_first_half() { fill_axis(2, 0, kHalf, kPayloadNaN); }
void mod_nan_sample0_and_second_half() {
  at(0, 1) = from_bits(kQuietNaN);
  fill_axis(1, kHalf, kSamples, kQuietNaN);
}
void mod_nan_everywhere() { fill_all_axes(0, kSamples, kQuietNaN); }
void mod_nan_scattered() {
  for (int j = 3; j < kSamples; j += 37) at(j, j % kAxes) = from_bits(j % 2 ? kQuietNaN : kNegQuietNaN);
}
void mod_pos_inf_x() { at(5, 0) = from_bits(kPosInf); }
void mod_neg_inf_y() { at(200, 1) = from_bits(kNegInf); }
void mod_neg_inf_sample0() { at(0, 2) = from_bits(kNegInf); }
void mod_neg_inf_axis() { fill_axis(2, 0, kSamples, kNegInf); }
void mod_pos_inf_axis() { fill_axis(0, 0, kSamples, kPosInf); }
void mod_inf_second_half() { fill_axis(1, kHalf, kSamples, kNegInf); }
void mod_two24_constant() { fill_axis(0, 0, kSamples, std::bit_cast<uint32_t>(kTwo24)); }
void mod_two24_second_half_nan() {
  fill_axis(0, 0, kSamples, std::bit_cast<uint32_t>(kTwo24));
  fill_axis(0, kHalf, kSamples, kQuietNaN);
}
// From 2^25 on, m - 1 rounds back to m: the seed equals the minimum and a
// second half of NaN keeps the seed instead of falling back on feature 0.
void mod_two26_second_half_nan() {
  fill_axis(1, 0, kSamples, std::bit_cast<uint32_t>(4.0f * kTwo24));
  fill_axis(1, kHalf, kSamples, kQuietNaN);
  fill_axis(2, 0, kSamples, std::bit_cast<uint32_t>(-4.0f * kTwo24));
}
void mod_scaled_1024() {
  // Whole readings times 2^10: exact, and up to 2^25 in magnitude.
  for (float& v : g_buffer) v = v * 1024.0f;
}
void mod_two24_steps() {
  for (int j = 0; j < kSamples; ++j) at(j, 1) = kTwo24 + static_cast<float>(2 * (j % 7));
}
void mod_huge() {
  for (int j = 0; j < kSamples; ++j) at(j, 2) = at(j, 2) * 1.0e30f;
}
void mod_float_max() {
  at(10, 0) = from_bits(kMaxFloat);
  at(140, 1) = from_bits(kNegMaxFloat);
  fill_axis(2, 0, kSamples, kNegMaxFloat);
}
void mod_subnormal_axis() {
  for (int j = 0; j < kSamples; ++j) at(j, 0) = from_bits(kMinSubnormal * static_cast<uint32_t>(j + 1));
}
void mod_subnormal_negative() {
  for (int j = 0; j < kSamples; ++j) at(j, 1) = from_bits(0x80000000u | (kMaxSubnormal - static_cast<uint32_t>(j)));
}
void mod_subnormal_all() {
  for (int j = 0; j < kSamples; ++j)
    for (int a = 0; a < kAxes; ++a)
      at(j, a) = from_bits((j + a) % 3 == 0 ? kMaxSubnormal : ((j + a) % 3 == 1 ? kMinSubnormal : 0u));
}
void mod_signed_zeros() {
  for (int j = 0; j < kSamples; ++j) at(j, 0) = from_bits(j % 2 ? kNegZero : 0u);
  fill_axis(1, 0, kSamples, kNegZero);
}

const modifier kModifiers[] = {
    {"nan_x_sample0", mod_nan_x0},
    {"nan_y_sample0_negative", mod_nan_y0},
    {"snan_z_sample0", mod_snan_z0},
    {"nan_every_axis_sample0", mod_nan_all0},
    {"nan_y_second_half", mod_nan_y_second_half},
    {"nan_x_second_half", mod_nan_x_second_half},
    {"snan_every_second_half", mod_nan_all_second_half},
    {"nan_z_first_half", mod_nan_z_first_half},
    {"nan_y_sample0_and_second_half", mod_nan_sample0_and_second_half},
    {"nan_everywhere", mod_nan_everywhere},
    {"nan_scattered", mod_nan_scattered},
    {"inf_x_sample5", mod_pos_inf_x},
    {"neg_inf_y_sample200", mod_neg_inf_y},
    {"neg_inf_z_sample0", mod_neg_inf_sample0},
    {"neg_inf_z_axis", mod_neg_inf_axis},
    {"inf_x_axis", mod_pos_inf_axis},
    {"neg_inf_y_second_half", mod_inf_second_half},
    {"two24_x_constant", mod_two24_constant},
    {"two24_x_second_half_nan", mod_two24_second_half_nan},
    {"two26_y_second_half_nan", mod_two26_second_half_nan},
    {"scaled_by_1024", mod_scaled_1024},
    {"two24_y_steps", mod_two24_steps},
    {"huge_z_1e30", mod_huge},
    {"float_max", mod_float_max},
    {"subnormal_x_axis", mod_subnormal_axis},
    {"subnormal_y_negative", mod_subnormal_negative},
    {"subnormal_everywhere", mod_subnormal_all},
    {"signed_zeros", mod_signed_zeros},
};

// Special values in detection only: normal learning, then one detect per
// modifier, each on a freshly generated normal buffer with the change.
void special_detection(session& s) {
  auto [r, p] = start(s, "special_values_in_detection", source_from_seed(21), 10);
  for (const modifier& m : kModifiers) {
    fill_changed(r, p, m);
    s.detect();
  }
}

// Special values in learning: one sequence per modifier. Learn calls 2 and 6
// get the change (one of them before the deviations start, one after), the
// others are normal; then a normal and a changed buffer are detected.
void special_learning(session& s) {
  uint32_t seed = 300;
  for (const modifier& m : kModifiers) {
    auto [r, p] = start(s, m.name, source_from_seed(seed++));
    for (int i = 1; i <= 10; ++i) {
      fill_motion(r, p, kNormal);
      if (i == 2 || i == 6) m.apply();
      s.learn();
    }
    detect_one(s, r, p);
    fill_changed(r, p, m);
    s.detect();
  }

  // Every learn buffer changed: the statistics themselves become special.
  static const modifier kEveryBuffer[] = {
      {"learn_all_two24_x_constant", mod_two24_constant},
      {"learn_all_scaled_by_1024", mod_scaled_1024},
      {"learn_all_float_max", mod_float_max},
      {"learn_all_subnormal_everywhere", mod_subnormal_all},
      {"learn_all_signed_zeros", mod_signed_zeros},
      {"learn_all_nan_y_second_half", mod_nan_y_second_half},
  };
  for (const modifier& m : kEveryBuffer) {
    auto [r, p] = start(s, m.name, source_from_seed(seed++));
    for (int i = 0; i < 10; ++i) {
      fill_changed(r, p, m);
      s.learn();
    }
    fill_changed(r, p, m);
    s.detect();
    detect_one(s, r, p);
  }
}

void status_gates(session& s) {
  auto [r, p] = start(s, "status_gates", source_from_seed(31), 10);
  static const uint8_t kStatuses[] = {
      ORVO_KNOWLEDGE_BUFFER_ERROR,
      ORVO_UNKNOWN_ERROR,
      ORVO_NOT_ENOUGH_CALL_TO_LEARNING,
      ORVO_COMPILER_ERROR,
      ORVO_OK,
      ORVO_INIT_FCT_NOT_CALLED,
      124u,
      200u,
      ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE,
  };
  for (uint8_t status : kStatuses) {
    detector_state.status = status;
    detect_one(s, r, p);
  }
  // Learning goes on from any status, a failed self-test included.
  detector_state.status = ORVO_COMPILER_ERROR;
  fill_motion(r, p, kNormal);
  s.learn();
  s.detect();

  s.sequence("init_done_gate");
  s.init();
  learn_normal(s, r, p, 3);
  static const uint8_t kFlags[] = {0u, 2u, 255u};
  for (uint8_t flag : kFlags) {
    detector_state.init_done = flag;
    fill_motion(r, p, kNormal);
    s.learn();
  }
  detector_state.init_done = 1;
  learn_normal(s, r, p, 7);
  detect_one(s, r, p);

  // Record contents as they might be found before the first init.
  s.sequence("record_before_init");
  static const unsigned char kPatterns[] = {0xA5u, 0x00u, 0x5Au, 0xFFu};
  for (unsigned char pattern : kPatterns) {
    std::memset(&detector_state, pattern, sizeof detector_state);
    fill_motion(r, p, kNormal);
    s.learn();
    s.detect();
    detector_state.init_done = 1;
    s.learn();
    s.detect();
  }
  s.init();
  s.detect();
}

void sensitivity_scales(session& s) {
  auto [r, p] = start(s, "sensitivity_scales", source_from_seed(41), 10);
  fill_motion(r, p, variation{130, 100, 100});
  // The nearest floats to the sensitivities whose scale hits the bounds,
  // and their neighbours on each side.
  constexpr uint32_t kUpper = std::bit_cast<uint32_t>(static_cast<float>(100.0 / 2.12));
  constexpr uint32_t kLower = std::bit_cast<uint32_t>(static_cast<float>(0.01 / 2.12));
  static const uint32_t kCentres[] = {kUpper, kLower};
  for (uint32_t centre : kCentres) {
    for (uint32_t k = 0; k <= 6; ++k) {
      sensitivity = from_bits(centre - 3u + k);
      s.detect();
    }
  }
  // Scales that are bounded or replaced, in an order where each fallback
  // (zero, negative, NaN) follows a different accepted or bounded scale.
  static const uint32_t kOthers[] = {
      0x447A0000u,  // 1000: bounded to 100
      0x00000000u,  // zero: falls back on the last scale
      0x3A83126Fu,  // 0.001: bounded to 0.01
      kNegZero,
      0x40000000u,  // 2
      0xBF800000u,  // -1
      0x3F000000u,  // 0.5
      kQuietNaN,   kPosInf, kNegQuietNaN, kMinSubnormal, kNegInf,
      kMaxFloat,    // the double product overflows single precision
      0x42BC8B44u,  // 94.27
      0x3F800000u,  // 1
  };
  for (uint32_t bits : kOthers) {
    sensitivity = from_bits(bits);
    s.detect();
  }
}

// Counters at their limits and learnt values set by hand.
void record_pokes(session& s) {
  auto [r, p] = start(s, "counter_limits", source_from_seed(51), 10);
  detector_state.learn_count = 0xFFFFFFFFu;  // the next learn wraps it to 0
  learn_normal(s, r, p, 1);
  detect_one(s, r, p);
  learn_normal(s, r, p, 3);
  detector_state.learn_count = 16777216u;  // 2^24: the divisor is no longer exact
  learn_normal(s, r, p, 2);
  detector_state.score_count = 0xFFFFFFFFu;  // wraps to 0: a zero divisor
  learn_normal(s, r, p, 1);
  detector_state.score_count = 16777216u;
  learn_normal(s, r, p, 2);
  detect_one(s, r, p);

  s.sequence("learnt_values_set");
  s.init();
  learn_normal(s, r, p, 10);
  const detector_state_t learnt = detector_state;
  enum class target { max_limit, mean_limit, max_weight, mean_weight, every_std, mean_2, mean_4 };
  struct poke {
    target field;
    uint32_t bits;
  };
  static const poke kPokes[] = {
      {target::max_limit, 0x00000000u},   {target::max_limit, kNegZero},     {target::max_limit, kQuietNaN},
      {target::max_limit, kPosInf},       {target::mean_limit, 0x00000000u}, {target::mean_limit, kNegZero},
      {target::mean_limit, kNegQuietNaN}, {target::mean_limit, kPosInf},     {target::max_weight, kQuietNaN},
      {target::mean_weight, 0xF149F2CAu},  // about -1e30
      {target::every_std, kMinSubnormal}, {target::every_std, 0x00000000u},  {target::mean_2, kQuietNaN},
      {target::mean_4, kPosInf},
  };
  for (const poke& k : kPokes) {
    detector_state = learnt;
    detector_state_t& st = detector_state;
    const float v = from_bits(k.bits);
    switch (k.field) {
      case target::max_limit: st.max_dev_limit = v; break;
      case target::mean_limit: st.mean_dev_limit = v; break;
      case target::max_weight: st.max_dev_weight = v; break;
      case target::mean_weight: st.mean_dev_weight = v; break;
      case target::every_std:
        for (float& f : st.feature_std) f = v;
        break;
      case target::mean_2: st.feature_mean[2] = v; break;
      case target::mean_4: st.feature_mean[4] = v; break;
    }
    detect_one(s, r, p);
  }
  // Features equal to their learnt means, with positive spreads.
  detector_state = learnt;
  fill_constant(12.0f, -7.0f, 16000.0f);
  s.detect();
  for (int i = 0; i < ORVO_FEATURE_NUMBER; ++i) {
    detector_state.feature_mean[i] = axis_features[i / 2][i % 2];
    detector_state.feature_std[i] = 4.0f;
  }
  s.detect();
}

}  // namespace

run_totals run_all_sequences(emit_fn emit) {
  session s(emit);
  lifecycle(s);
  learning_counts(s);
  realistic_runs(s);
  constant_buffers(s);
  special_detection(s);
  special_learning(s);
  status_gates(s);
  sensitivity_scales(s);
  record_pokes(s);
  return s.finish();
}

}  // namespace crosscheck
