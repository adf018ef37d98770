// The known signal of the test material: 2.5 seconds, a 441 Hz sine on the
// left and a 1,000 Hz sine at half the level on the right, as 16-bit
// samples. The generator writes it; the tests compare with it.
#pragma once

#include <cmath>

inline constexpr double kSignalSeconds = 2.5;
// The frames that cut_in_data.wav keeps of the 16-bit stereo WAV.
inline constexpr int kCutFrames = 22050;

inline short SignalSample(int channel, int frame, int rate) {
  const double hz = channel == 0 ? 441.0 : 1000.0;
  const double level = channel == 0 ? 0.5 : 0.25;
  return static_cast<short>(std::lrint(32767.0 * level * std::sin(2 * M_PI * hz * frame / rate)));
}
