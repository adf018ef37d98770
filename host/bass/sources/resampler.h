// Stereo rate conversion with libsamplerate, for a channel whose rate (its
// own or the frequency attribute) differs from the output's.
#pragma once

#include <cstddef>

typedef struct SRC_STATE_tag SRC_STATE;

namespace hostbass {

class Resampler {
public:
  Resampler();
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Converts stereo frames from `in` to `out` at `ratio` (output rate over
  // input rate); `used` and `made` count the frames taken and given. With
  // `endOfInput`, what the filter still holds comes out; `made` 0 then
  // means drained.
  bool Process(const float* in, size_t inFrames, bool endOfInput, double ratio, float* out,
               size_t outFrames, size_t& used, size_t& made);
  // Forgets what the filter holds, after a seek or a change of path.
  void Reset();

private:
  SRC_STATE* state_;
};

} // namespace hostbass
