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

bool CardSetting() {
  const char* card = getenv("SONARCH_BASS_CARD");
  return card != nullptr && *card != '\0' && strcmp(card, "0") != 0;
}

std::unique_ptr<Sink> OpenSink(int device, uint32_t rate, int& error) {
  error = BASS_OK;
  if (device == kDeviceNoSound) return nullptr;
  if (const char* path = OutputSetting()) {
    std::unique_ptr<Sink> sink = OpenWavSink(path, rate);
    if (sink == nullptr) error = BASS_ERROR_CREATE;
    return sink;
  }
  if (!CardSetting()) return nullptr;
  // Asked for, the card plays or Init fails: never a silent success.
  std::unique_ptr<Sink> sink = OpenCardSink(rate);
  if (sink == nullptr) error = BASS_ERROR_DRIVER;
  return sink;
}

} // namespace hostbass
