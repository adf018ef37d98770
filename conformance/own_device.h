// BASS's "no sound" device 0, which every BASS has, as the suite's own: the
// cases that re-initialise, pause, restart, change rates or use 3D do it
// there, never on the game's device.
#pragma once

#include <cstdio>

#include "bass/bass.h"
#include "suite.h"

namespace conformance {

// Initialises device 0 and selects it on the calling thread (the suite's);
// frees it and selects the game's device again when it goes. When device 0
// cannot be the suite's own (another mod uses it, or it does not start),
// the case is a SKIP and Ready() is false.
class OwnDevice {
public:
  explicit OwnDevice(Case& c, DWORD freq = 44100, DWORD flags = 0) : home_(BASS_GetDevice()) {
    if (BASS_Init(0, freq, flags, nullptr, nullptr)) {
      inited_ = true;
      ready_ = BASS_SetDevice(0) != 0;
      if (!ready_) c.Skip("BASS's no-sound device cannot be selected");
      return;
    }
    const int error = BASS_ErrorGetCode();
    if (error == BASS_ERROR_ALREADY) {
      c.Skip("BASS's no-sound device is in use by the game or another mod");
      return;
    }
    char reason[96];
    snprintf(reason, sizeof reason, "BASS's no-sound device does not start (error %d)", error);
    c.Skip(reason);
  }
  ~OwnDevice() {
    if (inited_) {
      BASS_SetDevice(0);
      BASS_Free();
    }
    BASS_SetDevice(home_);
  }
  OwnDevice(const OwnDevice&) = delete;
  OwnDevice& operator=(const OwnDevice&) = delete;

  bool Ready() const { return ready_; }
  // The game's device, as the suite's thread saw it before.
  DWORD Home() const { return home_; }

private:
  DWORD home_;
  bool inited_ = false;
  bool ready_ = false;
};

} // namespace conformance
