#include "board_sampling.h"

namespace replay {

namespace fw = sim::firmware_sampling;

BoardSampling::BoardSampling(const fw::Figures& figures, std::optional<double> recording_hz, unsigned learning_buffers)
    : figures_(figures),
      rate_(*sim::odr::rate_of_control(kFirmwareControl)),
      recording_hz_(recording_hz),
      learning_buffers_(learning_buffers),
      buffer_start_ps_(figures.first_read_ps) {}

uint64_t BoardSampling::read_time_ps(uint64_t sample, unsigned byte) const {
  return buffer_start_ps_ + sample * figures_.sample_period_ps + figures_.byte_offset_ps[byte];
}

bool BoardSampling::record(recording::Reader& reader, uint64_t j, Result& why) {
  while (read_ <= j) {
    switch (reader.next(latest_)) {
      case recording::Status::sample: ++read_; continue;
      case recording::Status::end: why = Result::end; return false;
      case recording::Status::error: why = Result::error; return false;
    }
  }
  return true;
}

BoardSampling::Result BoardSampling::next(recording::Reader& reader, recording::Sample& out) {
  out = recording::Sample{};
  std::array<uint16_t, 3> words{};
  for (unsigned byte = 0; byte < 6; ++byte) {
    const uint64_t updates = sim::odr::updates_by(read_time_ps(sample_, byte), rate_);
    if (updates == 0) continue;  // before the first update the outputs read 0
    Result why = Result::sample;
    if (!record(reader, sim::odr::record_of_update(updates - 1, rate_, recording_hz_), why)) return why;
    const auto word = static_cast<uint16_t>(latest_.xyz[byte / 2]);
    const unsigned shift = byte % 2 ? 8 : 0;
    words[byte / 2] = static_cast<uint16_t>(words[byte / 2] | (((word >> shift) & 0xFFu) << shift));
    if (byte == 0) out.line = latest_.line;
  }
  for (std::size_t a = 0; a < 3; ++a) out.xyz[a] = static_cast<int16_t>(words[a]);
  ++sample_;
  return Result::sample;
}

void BoardSampling::buffer_done(bool learnt, uint8_t similarity) {
  uint64_t printed = 0;
  if (learnt) {
    // "Learning process (N)\r\n" before the next learning buffer.
    const uint64_t next = buffer_ + 1;
    if (next < learning_buffers_) printed = fw::kLearningLineBytes + (next >= 10) + (next >= 100) + (next >= 1000);
  } else {
    const unsigned digits = similarity >= 100 ? 3 : similarity >= 10 ? 2 : 1;
    printed = fw::prediction_line_bytes(detections_++, digits);
  }
  buffer_start_ps_ += fw::buffer_period_ps(figures_, learnt, printed, sample_);
  sample_ = 0;
  ++buffer_;
}

}  // namespace replay
