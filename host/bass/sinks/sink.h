// Where the mixed output goes: 32-bit float stereo frames at the output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hostbass {

class Sink {
public:
  virtual ~Sink() = default;
  virtual void Write(const float* stereo, size_t frames) = 0;
};

// The sink for BASS_Init's device: for the default or first device, a WAV
// file when SONARCH_BASS_OUTPUT names one, else none (null, `error` 0), as
// for device 0. `error` is BASS's code when the file cannot be created.
std::unique_ptr<Sink> OpenSink(int device, uint32_t rate, int& error);

// The output file's name, or null; BASS_GetDeviceInfo shows it.
const char* OutputSetting();

} // namespace hostbass
