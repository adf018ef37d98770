// Rate conversion for a channel whose rate (its own, its frequency
// attribute, or its Doppler shift) differs from the output's: linear, or a
// windowed sinc read from tables shared by all channels, in any number of
// channels. The sinc cuts at the lower of the two rates' Nyquist at every
// step: going down in rate it is scaled by the step and widened, read
// between tables made for stretches from 1 to 4, so that the response
// moves smoothly with the step. The rate may change on every call and moves smoothly
// across the frames made, so slides and Doppler need no reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostbass {

class Resampler {
public:
  // Qualities as BASS_ATTRIB_SRC counts them: 0 linear, 1 an 8-point sinc,
  // 2 a 16-point and 3 (and above) a 32-point sinc.
  // It holds its window and up to `stageFrames` input frames besides: a
  // channel read in place needs few.
  Resampler(size_t channels, int quality, size_t stageFrames = 512);

  // Where the next input frames go, and in `frames` how many fit. The
  // caller writes there and says how many with Added().
  float* Space(size_t& frames);
  void Added(size_t frames);
  // No more input comes: what the filter holds is played out.
  void EndOfInput();

  // Up to `frames` interleaved frames into `out`, with `step` input frames
  // per output frame reached by the last of them (from the last call's step,
  // in even increments). Fewer means more input is wanted, or with the end
  // of input, that all is out.
  size_t Render(float* out, size_t frames, double step);

  // Reading in place, from `data` (frames of its channels) with no copy:
  // up to `frames` frames into `out` at `step` as Render makes them, the
  // next made at `at` in `data` (32 bits of fraction), for as long as the
  // window stays before frame `front`; `at` moves on. The caller keeps
  // Back() frames before `at` in `data`.
  size_t RenderOver(const float* data, uint64_t& at, uint64_t front, float* out, size_t frames,
                    double step);
  // Frames the window reaches ahead of the position at `step` (or the step
  // it moves from), and back.
  size_t Reaches(double step) const;
  size_t Back() const { return Lead(); }
  // Where the next frame made lies in the input, in frames since the input
  // began (32 bits of fraction), when `next` is the input frame after the
  // last one added: what RenderOver goes on from.
  uint64_t InputPosition(uint64_t next) const;
  // Back from reading in place to its own buffer, at `at` in `data`: it
  // holds the frames from Back() before `at` up to `next`, which is added
  // next.
  void Hold(const float* data, uint64_t at, uint64_t next);
  // Lets its own buffer go while the input is read in place; it is made
  // again, silent, when next needed.
  void Release();

  // True once all the input, to the end of input, has come out.
  bool Drained() const;
  // Input frames taken and not yet passed.
  size_t Unplayed() const;
  // The input frames taken and not yet passed, moved to `out` (at most
  // `maxFrames`), for a channel that stops resampling without losing them.
  size_t TakeUnplayed(float* out, size_t maxFrames);
  // Forgets what the filter holds, after a seek.
  void Reset();
  // A new quality from the next call on; what is held stays.
  void SetQuality(int quality);
  int Quality() const { return quality_; }

private:
  static constexpr int kFracBits = 32;
  static constexpr uint64_t kOne = uint64_t{1} << kFracBits;

  size_t Lead() const;               // frames the window reaches back from the position
  size_t Reach(uint64_t step) const; // frames it reaches ahead
  void Compact();
  void Ensure(); // makes the buffer, when it has none

  size_t channels_;
  int quality_;
  size_t taps_;               // points of the filter where it keeps its width
  size_t stage_;              // input frames held besides the window
  std::vector<float> buffer_; // held frames, interleaved; made when first needed
  size_t filled_ = 0;         // frames in buffer_
  uint64_t pos_ = 0;          // position in buffer_, fixed point
  uint64_t step_ = 0;         // input frames per output frame, fixed point; 0 until the first
  uint64_t end_ = UINT64_MAX; // after EndOfInput: the frame after the last
};

} // namespace hostbass
