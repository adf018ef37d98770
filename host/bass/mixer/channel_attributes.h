// A channel's attributes with a float value, and the slides of every
// attribute that slides. A volume slide to -1 fades out, and the channel
// then stops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "bass/bass_types.h"
#include "conventions.h"

namespace hostbass {

class ChannelAttributes {
public:
  explicit ChannelAttributes(uint32_t rate);

  // The largest GRANULE taken: a granule is held whole in memory.
  static constexpr size_t kMostGranule = size_t(1) << 20;

  // Those a stream has (CPU and BITRATE measured by the channel), and a
  // value one may take (false for read-only ones).
  static bool Known(DWORD attrib);
  static bool Valid(DWORD attrib, float value);
  // A value kept as given or slid; Set stops its slide.
  float Get(DWORD attrib) const;
  void Set(DWORD attrib, float value);
  float Freq() const { return freq_; }
  float Volume() const { return volume_; }
  float Pan() const { return pan_; }
  float VolumeDsp() const { return volumeDsp_; }
  // GRANULE in whole frames (0: none), TAIL in seconds.
  size_t Granule() const { return static_cast<size_t>(granule_); }
  float Tail() const { return tail_; }
  float Cpu() const { return cpu_; }
  void SetCpu(float cpu) { cpu_ = cpu; }
  std::vector<unsigned char>& UserData() { return userData_; }

  // The attributes BASS slides: FREQ, VOL, PAN, EAXMIX, VOLDSP, and the
  // music ones but ACTIVE (which the channel's music keeps).
  static bool Slidable(DWORD attrib);
  // Slides `attrib` from `from` to `to` over `seconds` of the channel's
  // data, in dB when `log`; `fadeOut` stops the channel at its end.
  void Slide(DWORD attrib, bool log, float from, float to, double seconds, bool fadeOut);
  void StopSlide(DWORD attrib);
  // One attribute's, or with kAttribAny any.
  bool Sliding(DWORD attrib) const;
  // Moves the slides on by `seconds`: `apply(attrib, value)` for each,
  // then `ended(attrib)` for each that reached its end, and `stop()` when
  // that ended a fade-out. The channel's own attributes take their value
  // here; `apply` passes the music ones on.
  template <class Apply, class Ended, class Stop>
  void Advance(double seconds, Apply&& apply, Ended&& ended, Stop&& stop) {
    std::vector<DWORD> done;
    for (auto& [attrib, slide] : slides_) {
      const float value = Step(slide, seconds);
      if (Slot(attrib) != nullptr) *Slot(attrib) = value;
      apply(attrib, value);
      if (slide.done >= slide.total) done.push_back(attrib);
    }
    for (DWORD attrib : done) {
      slides_.erase(attrib);
      ended(attrib);
      if (attrib == BASS_ATTRIB_VOL && stopAfterFade_) {
        stopAfterFade_ = false;
        stop();
      }
    }
  }

private:
  struct Slider {
    bool log = false;
    float from = 0, to = 0;
    double total = 0, done = 0; // seconds
  };

  float* Slot(DWORD attrib);
  // Moves one slide on; answers its value now.
  static float Step(Slider& slide, double seconds);

  float freq_;
  float volume_ = 1;
  float pan_ = 0;
  float volumeDsp_ = 1;
  float granule_ = 0;
  float tail_ = 0;
  float cpu_ = 0;
  // The attributes kept for reading back, in a row of the channel's own
  // (read by the mixer for each channel, where a map's nodes lie apart).
  static constexpr size_t kStoredCount = 8;
  std::array<float, kStoredCount> stored_;
  std::vector<unsigned char> userData_;
  std::map<DWORD, Slider> slides_;
  bool stopAfterFade_ = false;
};

} // namespace hostbass
