// A channel's attributes with a float value, and the slides of frequency,
// volume and panning. A volume slide to -1 fades out, and the channel then
// stops.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "bass/bass_types.h"
#include "conventions.h"

namespace hostbass {

// BASS_CONFIG_GVOL_SAMPLE, _STREAM or _MUSIC, 0 to 10000: the level of every
// channel of that kind, applied as it mixes.
void SetGlobalVolume(DWORD option, DWORD value);
// The global volume of a channel's kind, as a gain.
float GlobalGain(DWORD ctype);
// BASS_CONFIG_SRC and BASS_CONFIG_SRC_SAMPLE: the resampling quality that new
// channels (sample channels by the second) start with.
void SetDefaultQuality(DWORD option, DWORD value);
float DefaultQuality(DWORD ctype);

class ChannelAttributes {
public:
  explicit ChannelAttributes(uint32_t rate);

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
  float Cpu() const { return cpu_; }
  void SetCpu(float cpu) { cpu_ = cpu; }
  std::vector<unsigned char>& UserData() { return userData_; }

  // Slides FREQ, VOL or PAN from where it is to `to` over `frames` output
  // frames, in dB when `log`; `fadeOut` stops the channel at its end.
  void Slide(DWORD attrib, bool log, float to, uint64_t frames, bool fadeOut);
  bool Sliding(DWORD attrib) const;
  // Moves the slides on by `frames`: `ended(attrib)` for each that reached
  // its end, then `stop()` when that ended a fade-out.
  template <class Ended, class Stop> void Advance(uint64_t frames, Ended&& ended, Stop&& stop) {
    for (DWORD attrib : {BASS_ATTRIB_FREQ, BASS_ATTRIB_VOL, BASS_ATTRIB_PAN}) {
      if (!Step(attrib, frames)) continue;
      ended(attrib);
      if (attrib == BASS_ATTRIB_VOL && stopAfterFade_) {
        stopAfterFade_ = false;
        stop();
      }
    }
  }

private:
  struct Slider {
    bool active = false;
    bool log = false;
    float from = 0, to = 0;
    uint64_t total = 0, done = 0;
  };

  float* Slot(DWORD attrib);
  Slider* SliderOf(DWORD attrib);
  // Moves one slide on; true when it has just ended.
  bool Step(DWORD attrib, uint64_t frames);

  float freq_;
  float volume_ = 1;
  float pan_ = 0;
  float volumeDsp_ = 1;
  float cpu_ = 0;
  std::map<DWORD, float> stored_; // attributes kept for reading back
  std::vector<unsigned char> userData_;
  Slider freqSlide_, volumeSlide_, panSlide_;
  bool stopAfterFade_ = false;
};

} // namespace hostbass
