/*
 * Picks the maker for an effect type and passes the rate and channel count on unchecked; the
 * caller owns the result. The type also settles which parameter structure the effect's untyped
 * pointers must point to, since SetParameters and GetParameters copy that structure's full size.
 */
#include "fx/effect.h"

namespace hostbass {

std::unique_ptr<Effect> MakeEffect(DWORD type, uint32_t rate, uint32_t channels) {
  switch (type) {
  case BASS_FX_DX8_CHORUS:
    return MakeChorus(rate, channels);
  case BASS_FX_DX8_COMPRESSOR:
    return MakeCompressor(rate, channels);
  case BASS_FX_DX8_DISTORTION:
    return MakeDistortion(rate, channels);
  case BASS_FX_DX8_ECHO:
    return MakeEcho(rate, channels);
  case BASS_FX_DX8_FLANGER:
    return MakeFlanger(rate, channels);
  case BASS_FX_DX8_GARGLE:
    return MakeGargle(rate, channels);
  case BASS_FX_DX8_I3DL2REVERB:
    return MakeI3dl2Reverb(rate, channels);
  case BASS_FX_DX8_PARAMEQ:
    return MakeParamEq(rate, channels);
  case BASS_FX_DX8_REVERB:
    return MakeReverb(rate, channels);
  case BASS_FX_VOLUME:
    return MakeVolume(rate, channels);
  default:
    return nullptr;
  }
}

} // namespace hostbass
