/*
 * Wraps one libsamplerate state that keeps its filter history between Process calls, so that
 * consecutive blocks join without a seam; Reset drops that history. When the state could not be
 * made, Process answers false.
 */
#include "sources/resampler.h"

#include <samplerate.h>

namespace hostbass {

Resampler::Resampler() {
  int error = 0;
  state_ = src_new(SRC_SINC_FASTEST, 2, &error);
}

Resampler::~Resampler() {
  if (state_ != nullptr) src_delete(state_);
}

bool Resampler::Process(const float* in, size_t inFrames, bool endOfInput, double ratio, float* out,
                        size_t outFrames, size_t& used, size_t& made) {
  used = made = 0;
  if (state_ == nullptr) return false;
  SRC_DATA data{};
  data.data_in = in;
  data.input_frames = static_cast<long>(inFrames);
  data.data_out = out;
  data.output_frames = static_cast<long>(outFrames);
  data.end_of_input = endOfInput ? 1 : 0;
  data.src_ratio = ratio;
  if (src_process(state_, &data) != 0) return false;
  // May be fewer than inFrames: the rest has not been consumed.
  used = static_cast<size_t>(data.input_frames_used);
  made = static_cast<size_t>(data.output_frames_gen);
  return true;
}

void Resampler::Reset() {
  if (state_ != nullptr) src_reset(state_);
}

} // namespace hostbass
