// Where the mixed output goes: 32-bit float stereo frames at the output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace hostbass {

class Sink {
public:
  // Renders the next frames into a buffer; answers the frames rendered.
  using Pull = std::function<size_t(float* stereo, size_t frames)>;

  virtual ~Sink() = default;
  // Takes what the mixer rendered (a file); a sink that pulls takes nothing.
  // False when the sink failed (the file could not be written).
  virtual bool Write(const float* stereo, size_t frames) = 0;
  // A sink that pulls its frames itself, on its own thread, starts now.
  virtual bool Pulls() const { return false; }
  virtual void Start(Pull) {}
  // The frames a sink that pulls asks for at once; 0 for one that takes
  // what it is given.
  virtual size_t BlockFrames() const { return 0; }
};

// The sink for BASS_Init's device. Device 0 has none (null, `error` 0);
// device 1 the WAV file that SONARCH_BASS_OUTPUT names, else none; device 2
// the sound card. `error` is BASS's code when the file cannot be created
// (BASS_ERROR_CREATE) or the card cannot be opened (BASS_ERROR_DRIVER).
std::unique_ptr<Sink> OpenSink(int device, uint32_t rate, int& error);

// The output file's name, or null; BASS_GetDeviceInfo shows it.
const char* OutputSetting();
// Whether the sound card is asked for.
bool CardSetting();

enum class WavFormat { kFloat32, kPcm16 };

// The output file's sample format: 16-bit PCM when SONARCH_BASS_OUTPUT_FORMAT
// is "s16", else 32-bit float.
WavFormat OutputFormatSetting();

// A WAV file of stereo in `format`; null when it cannot be created.
std::unique_ptr<Sink> OpenWavSink(const char* path, uint32_t rate, WavFormat format);

// The sound card through SDL2, loaded when asked for; null, with a line on
// standard error that names the driver and SDL's reason, when SDL2 is not
// there or opens no device.
std::unique_ptr<Sink> OpenCardSink(uint32_t rate);
// Whether SDL2 opens a card: opens one and closes it.
bool CardPresent();

// Called with the frames the sound card plays as its thread pulls them, on
// that thread; null (the default) calls nothing.
using CardTap = void (*)(const float* stereo, size_t frames);
void SetCardTap(CardTap tap);

} // namespace hostbass
