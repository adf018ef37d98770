// 3D sound: the listener and a source's place, cone and speed turned into
// the gains of the two sides and a factor on the playback rate. Axes are
// left-handed: +x right, +y up, +z ahead.
#pragma once

#include "bass/bass_types.h"

namespace hostbass {

struct Listener3d {
  BASS_3DVECTOR position{0, 0, 0};
  BASS_3DVECTOR velocity{0, 0, 0};
  BASS_3DVECTOR front{0, 0, 1};
  BASS_3DVECTOR top{0, 1, 0};
  float distanceFactor = 1; // metres in a unit
  float rolloffFactor = 1;
  float dopplerFactor = 1;
};

struct Source3d {
  DWORD mode = BASS_3DMODE_NORMAL;
  float minDistance = 1;
  float maxDistance = 1e9f;
  DWORD insideAngle = 360; // degrees
  DWORD outsideAngle = 360;
  float outsideVolume = 1;
  BASS_3DVECTOR position{0, 0, 0};
  BASS_3DVECTOR orientation{0, 0, 0}; // the cone's direction; none when zero
  BASS_3DVECTOR velocity{0, 0, 0};
};

struct Placement3d {
  float left = 1, right = 1;
  double rate = 1; // the Doppler shift
};

Placement3d Place(const Listener3d& listener, const Source3d& source);

// How far the source is from the listener: from its origin for a source
// relative to it.
double Distance(const Listener3d& listener, const Source3d& source);

} // namespace hostbass
