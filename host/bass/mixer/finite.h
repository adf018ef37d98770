// Non-finite samples (NaN, INF) play as silence. They are stopped where a
// source's data enters its channel, so that they never reach the channel's
// DSPs and effects (a reverb's state would keep them for good), and after
// each stage of its chain, so that what a DSP makes never spoils the stages
// after it, the mix or the other channels.
#pragma once

#include <cmath>
#include <cstddef>

namespace hostbass {

inline void SilenceNonFinite(float* data, size_t count) {
  // NaN and INF carry through sums, so running sums tell whether there is
  // any: finite data, the usual case, is only read. 32 of them vectorise
  // without waiting on each other. A sum that overflows only costs the
  // second pass.
  constexpr size_t kSums = 32;
  float sums[kSums] = {};
  size_t i = 0;
  for (; i + kSums <= count; i += kSums)
    for (size_t j = 0; j < kSums; ++j)
      sums[j] += data[i + j];
  float total = 0;
  for (; i < count; ++i)
    total += data[i];
  for (float sum : sums)
    total += sum;
  if (std::isfinite(total)) return;
  for (i = 0; i < count; ++i)
    if (!std::isfinite(data[i])) data[i] = 0.0f;
}

} // namespace hostbass
