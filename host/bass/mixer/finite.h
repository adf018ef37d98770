// Non-finite samples (NaN, INF) play as silence. They are stopped where a
// source's data enters its channel, so that they never reach the channel's
// DSPs and effects (a reverb's state would keep them for good), and where a
// channel's data joins the mix, so that what a DSP makes never spoils the
// other channels.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hostbass {

inline void SilenceNonFinite(float* data, size_t count) {
  // A scan of the exponent bits first, which vectorises: finite data, the
  // usual case, is only read.
  uint32_t spoilt = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, data + i, sizeof bits);
    spoilt |= (bits & 0x7f800000u) == 0x7f800000u;
  }
  if (spoilt == 0) return;
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(data[i])) data[i] = 0.0f;
}

} // namespace hostbass
