// A channel's gain, pan and 3D place: how its frames join the stereo mix.
// The gains of the two sides come from the global volume of its kind, its
// volume and pan and, once Apply3d has placed it, its 3D place; its Doppler
// shift is a factor on its rate.
#pragma once

#include <cstddef>

#include "mixer/space3d.h"

namespace hostbass {

class ChannelGain {
public:
  // What Set3D... gives, taking effect at Apply3d; `muteAtMax` silences it
  // from its maximum distance on.
  Source3d& Pending3d() { return pending3d_; }
  void Apply3d(const Listener3d& listener, bool muteAtMax);
  double RateFactor() const { return placed_ ? placement_.rate : 1.0; }

  struct Level {
    float volume, pan;
  };
  // Adds `frames` frames of `chans` channels from `in` to the stereo `mix`,
  // the gains moving linearly from `from` to `to` across `span` frames, so
  // that a slide has no steps. A placed source is a point: its sides are
  // mixed into one in `in` first, placed by the gains.
  void Add(float* mix, float* in, size_t chans, size_t frames, size_t span, float global,
           Level from, Level to) const;

private:
  bool placed_ = false; // by Apply3d, which 3D channels alone get
  Source3d pending3d_;
  Placement3d placement_;
};

} // namespace hostbass
