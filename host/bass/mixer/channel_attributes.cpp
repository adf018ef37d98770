#include "mixer/channel_attributes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace hostbass {
namespace {

// Which attributes a stream keeps as given, with their ranges; the read-only
// ones are measured.
struct StoredAttribute {
  DWORD attrib;
  float low, high, initial;
};
constexpr StoredAttribute kStored[] = {
    {BASS_ATTRIB_EAXMIX, -1, 1, -1},      {BASS_ATTRIB_NOBUFFER, 0, 1, 0},
    {BASS_ATTRIB_VBR, 0, 1, 0},           {BASS_ATTRIB_SRC, 0, 4, 2},
    {BASS_ATTRIB_NORAMP, 0, 3, 0},        {BASS_ATTRIB_BUFFER, 0, 5, 0},
    {BASS_ATTRIB_PUSH_LIMIT, 0, 4e9f, 0}, {BASS_ATTRIB_VOLDSP_PRIORITY, -2.2e9f, 2.2e9f, INT32_MIN},
};

const StoredAttribute* Stored(DWORD attrib) {
  for (const StoredAttribute& s : kStored)
    if (s.attrib == attrib) return &s;
  return nullptr;
}

// The floor of 1e-5 keeps zero out of the logarithm: silence counts as -100 dB.
float Db(float gain) { return 20 * std::log10(std::max(gain, 1e-5f)); }

} // namespace

ChannelAttributes::ChannelAttributes(uint32_t rate) : freq_(static_cast<float>(rate)) {
  static_assert(std::size(kStored) == kStoredCount);
  for (size_t i = 0; i < kStoredCount; ++i)
    stored_[i] = kStored[i].initial;
}

float* ChannelAttributes::Slot(DWORD attrib) {
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return &freq_;
  case BASS_ATTRIB_VOL:
    return &volume_;
  case BASS_ATTRIB_PAN:
    return &pan_;
  case BASS_ATTRIB_VOLDSP:
    return &volumeDsp_;
  case BASS_ATTRIB_GRANULE:
    return &granule_;
  case BASS_ATTRIB_TAIL:
    return &tail_;
  default:
    const StoredAttribute* stored = Stored(attrib);
    return stored != nullptr ? &stored_[static_cast<size_t>(stored - kStored)] : nullptr;
  }
}

bool ChannelAttributes::Known(DWORD attrib) {
  return attrib == BASS_ATTRIB_FREQ || attrib == BASS_ATTRIB_VOL || attrib == BASS_ATTRIB_PAN ||
         attrib == BASS_ATTRIB_VOLDSP || attrib == BASS_ATTRIB_CPU ||
         attrib == BASS_ATTRIB_BITRATE || attrib == BASS_ATTRIB_GRANULE ||
         attrib == BASS_ATTRIB_TAIL || Stored(attrib) != nullptr;
}

bool ChannelAttributes::Valid(DWORD attrib, float value) {
  if (std::isnan(value)) return false;
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return value == 0 || (value >= float(kMinChannelRate) && value <= float(kMaxChannelRate));
  case BASS_ATTRIB_VOL:
  case BASS_ATTRIB_VOLDSP:
    return value >= 0;
  case BASS_ATTRIB_PAN:
    return value >= -1 && value <= 1;
  case BASS_ATTRIB_GRANULE:
    return value >= 0 && value <= float(kMostGranule);
  case BASS_ATTRIB_TAIL:
    return value >= 0 && value <= 1e6f;
  default:
    const StoredAttribute* stored = Stored(attrib);
    return stored != nullptr && value >= stored->low && value <= stored->high;
  }
}

float ChannelAttributes::Get(DWORD attrib) const {
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
    return freq_;
  case BASS_ATTRIB_VOL:
    return volume_;
  case BASS_ATTRIB_PAN:
    return pan_;
  case BASS_ATTRIB_VOLDSP:
    return volumeDsp_;
  case BASS_ATTRIB_GRANULE:
    return granule_;
  case BASS_ATTRIB_TAIL:
    return tail_;
  default:
    return stored_[static_cast<size_t>(Stored(attrib) - kStored)];
  }
}

void ChannelAttributes::Set(DWORD attrib, float value) {
  *Slot(attrib) = value;
  // A slide left running would overwrite the new value at the next Advance.
  StopSlide(attrib);
}

bool ChannelAttributes::Slidable(DWORD attrib) {
  switch (attrib) {
  case BASS_ATTRIB_FREQ:
  case BASS_ATTRIB_VOL:
  case BASS_ATTRIB_PAN:
  case BASS_ATTRIB_EAXMIX:
  case BASS_ATTRIB_VOLDSP:
    return true;
  default:
    // Both ranges leave out their upper end, so the last instrument volume is MUSIC_VOL_INST +
    // 0xFF.
    return (attrib >= BASS_ATTRIB_MUSIC_AMPLIFY && attrib < BASS_ATTRIB_MUSIC_ACTIVE) ||
           (attrib >= BASS_ATTRIB_MUSIC_VOL_CHAN && attrib < BASS_ATTRIB_MUSIC_VOL_INST + 0x100);
  }
}

void ChannelAttributes::Slide(DWORD attrib, bool log, float from, float to, double seconds,
                              bool fadeOut) {
  slides_[attrib] = {log, from, to, seconds, 0};
  // A plain volume slide begun during a fade-out clears the flag, so the channel no longer stops
  // at its end.
  if (attrib == BASS_ATTRIB_VOL) stopAfterFade_ = fadeOut;
}

void ChannelAttributes::StopSlide(DWORD attrib) {
  slides_.erase(attrib);
  if (attrib == BASS_ATTRIB_VOL) stopAfterFade_ = false;
}

bool ChannelAttributes::Sliding(DWORD attrib) const {
  return attrib == kAttribAny ? !slides_.empty() : slides_.count(attrib) != 0;
}

float ChannelAttributes::Step(Slider& slide, double seconds) {
  slide.done = std::min(slide.total, slide.done + seconds);
  // Answers the target itself, free of rounding, and keeps a slide of zero length from dividing by
  // zero.
  if (slide.done >= slide.total) return slide.to;
  const auto t = static_cast<float>(slide.done / slide.total);
  // Halfway from 1 to 0.01, a log slide is halfway from 0 to -40 dB: at -20 dB, a gain of 0.1. A
  // linear one is at 0.505. When either end is zero or below, a log slide runs linearly.
  return slide.log && slide.from > 0 && slide.to > 0
             ? std::pow(10.0f, (Db(slide.from) + (Db(slide.to) - Db(slide.from)) * t) / 20)
             : slide.from + (slide.to - slide.from) * t;
}

} // namespace hostbass
