// BASS_GetCPU's figure: the time spent mixing as a share of the audio time
// mixed, over about the latest second of output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace hostbass {

class CpuMeter {
public:
  // Times one render of `frames` frames at `rate`, from now until it ends.
  class Timer {
  public:
    Timer(CpuMeter& meter, size_t frames, uint32_t rate)
        : meter_(meter), audio_(rate > 0 ? double(frames) / rate : 0),
          start_(std::chrono::steady_clock::now()) {}
    ~Timer() {
      meter_.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
                 audio_);
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

  private:
    CpuMeter& meter_;
    double audio_;
    std::chrono::steady_clock::time_point start_;
  };

  // Percent, 0 before anything was rendered.
  float Percent() const { return percent_; }

private:
  // Called under the mixer's render lock, one render at a time.
  void Add(double busy, double audio) {
    busy_ += busy;
    audio_ += audio;
    if (audio_ > 0) percent_ = static_cast<float>(100 * busy_ / audio_);
    // Older renders weigh less and less.
    if (audio_ >= 1.0) {
      busy_ /= 2;
      audio_ /= 2;
    }
  }

  double busy_ = 0, audio_ = 0;
  std::atomic<float> percent_{0};
};

} // namespace hostbass
