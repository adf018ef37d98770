// Which sink BASS_Init's device gets, from the environment's settings.
#include <cstdlib>
#include <cstring>

#include "conventions.h"
#include "sinks/sink.h"

namespace hostbass {

const char* OutputSetting() {
  const char* path = getenv("SONARCH_BASS_OUTPUT");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

WavFormat OutputFormatSetting() {
  const char* format = getenv("SONARCH_BASS_OUTPUT_FORMAT");
  return format != nullptr && strcmp(format, "s16") == 0 ? WavFormat::kPcm16 : WavFormat::kFloat32;
}

bool CardSetting() {
  const char* card = getenv("SONARCH_BASS_CARD");
  return card != nullptr && *card != '\0' && strcmp(card, "0") != 0;
}

std::unique_ptr<Sink> OpenSink(int device, uint32_t rate, int& error) {
  error = BASS_OK;
  std::unique_ptr<Sink> sink;
  if (device == kDeviceNoSound) return sink;
  if (device == kDeviceWavFile) {
    const char* path = OutputSetting();
    if (path != nullptr && (sink = OpenWavSink(path, rate, OutputFormatSetting())) == nullptr)
      error = BASS_ERROR_CREATE;
    return sink;
  }
  // Asked for, the card plays or Init fails: never a silent success.
  if ((sink = OpenCardSink(rate)) == nullptr) error = BASS_ERROR_DRIVER;
  return sink;
}

} // namespace hostbass
