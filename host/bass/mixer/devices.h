// The output devices, each a mixer of its own over the one channel table:
// 0 "No sound", 1 the WAV file that SONARCH_BASS_OUTPUT names, 2 the sound
// card when it is asked for (SONARCH_BASS_CARD) and SDL2 opens one. Each
// thread works on a device of its choice (BASS_SetDevice), new channels and
// samples going to it.
#pragma once

#include "conventions.h"
#include "mixer/mixer.h"

namespace hostbass {

// The table of every device's channels and samples.
ChannelTable& Channels();

// The mixer of a device, 0 to kDeviceCount - 1.
Mixer& DeviceMixer(int device);

// Whether a device is there: the card only when it is asked for and SDL2
// opens one.
bool DevicePresent(int device);
// What BASS_Init's -1 means: the card when it is asked for
// (SONARCH_BASS_CARD, no output file), there or not, else the WAV file
// device.
int DefaultDevice();

// The calling thread's device: the one it chose or initialised last, or,
// when that one is not initialised, the lowest that is; -1 when none is.
int CurrentDevice();
void ChooseDevice(int device);
// The mixer of the calling thread's device, or with none initialised the
// WAV file device's, which answers that it is not; lives until the process
// ends.
Mixer& TheMixer();

} // namespace hostbass
