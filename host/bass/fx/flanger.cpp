// Flanger: a short delay of a few ms swept deeply, with strong feedback.
#include "fx/effect.h"
#include "fx/modulated_delay.h"

namespace hostbass {

std::unique_ptr<Effect> MakeFlanger(uint32_t rate, uint32_t channels) {
  constexpr float kMaxDelayMs = 4;
  return std::make_unique<fx::ModulatedDelayEffect<BASS_DX8_FLANGER>>(
      rate, channels, BASS_DX8_FLANGER{50, 100, -50, 0.25f, 1, 2, 2}, kMaxDelayMs);
}

} // namespace hostbass
