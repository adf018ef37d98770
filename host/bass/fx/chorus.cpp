// Chorus: a delay of some 16 ms swept slowly, thickening the sound.
#include "fx/effect.h"
#include "fx/modulated_delay.h"

namespace hostbass {

std::unique_ptr<Effect> MakeChorus(uint32_t rate, uint32_t channels) {
  constexpr float kMaxDelayMs = 20;
  return std::make_unique<fx::ModulatedDelayEffect<BASS_DX8_CHORUS>>(
      rate, channels, BASS_DX8_CHORUS{50, 10, 25, 1.1f, 1, 16, 3}, kMaxDelayMs);
}

} // namespace hostbass
