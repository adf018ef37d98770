// Samples: their defaults, their data in their own format, and the
// channels that play them.
#pragma once

#include <memory>

#include "mixer/channel_table.h"

namespace hostbass {

inline constexpr DWORD kMaxSampleChannels = 65535;

// A sample of `data` with BASS's defaults for new channels: its own rate,
// full volume, centred, the flags given, no gap, DirectSound's 3D defaults.
// With the mono flag, data of more channels is mixed down to one.
Sample NewSample(std::shared_ptr<SampleData> data, DWORD max, DWORD flags, DWORD origres);

} // namespace hostbass
