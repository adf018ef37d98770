#include "api/playback_buffer.h"

#include <algorithm>

namespace hostbass {

void FillPlaybackBuffer(LockedChannel& channel) {
  if (channel->Decoding() || channel->State() == BASS_ACTIVE_STOPPED ||
      channel->Attribute(BASS_ATTRIB_NOBUFFER) != 0)
    return;
  double seconds = ConfigValue(BASS_CONFIG_BUFFER) / 1000.0;
  if (const float own = channel->Attribute(BASS_ATTRIB_BUFFER); own > 0)
    seconds = std::min<double>(seconds, own);
  const double rate = channel->Format().rate;
  const auto buffer = static_cast<uint64_t>(seconds * rate);
  const auto period = static_cast<uint64_t>(ConfigValue(BASS_CONFIG_UPDATEPERIOD) / 1000.0 * rate);
  if (channel->Ahead() + period <= buffer)
    channel->Peek(channel.Lock(), nullptr, static_cast<size_t>(buffer));
}

} // namespace hostbass
