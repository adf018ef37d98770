// What the game's device and BASS's options are before the run, to tell
// after it that the suite left them as they were.
#pragma once

#include <string>
#include <vector>

#include "bass/bass.h"

namespace conformance {

struct DeviceSnapshot {
  DWORD device = 0;
  DWORD freq = 0;
  DWORD initflags = 0;
  float volume = 0;
  DWORD started = 0;
  DWORD handles = 0;
  std::vector<DWORD> options;     // the value options, in the order of kSnapshotOptions
  std::vector<std::string> texts; // NET_AGENT and NET_PROXY
};

// The current device of the calling thread and every option now.
DeviceSnapshot TakeSnapshot();
// What differs between `before` and `after`, as "name: was, now" texts
// joined by "; "; empty when nothing does. `live`: only what the game itself
// may change while it plays (whether the device is started, the handles
// open); else all the rest.
std::string Differences(const DeviceSnapshot& before, const DeviceSnapshot& after, bool live);

} // namespace conformance
