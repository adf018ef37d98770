// What kivo-host reads to put a run on a time line: the device's clock,
// which also stamps the journal, and each channel's state and level. These
// reads are no calls of BASS: they are not in the journal and change no
// thread's error.
#include "api/api.h"
#include "bass_host.h"
#include "core.h"
#include "journal/journal.h"
#include "mixer/devices.h"
#include "sinks/sink.h"

namespace hostbass {
namespace {

// The calling thread's device, or once none is started the default one,
// whose count stays after BASS_Free.
void OutputClock(uint64_t& frames, uint32_t& rate) {
  const int device = CurrentDevice();
  const Mixer& mixer = DeviceMixer(device >= 0 ? device : DefaultDevice());
  frames = mixer.Rendered();
  rate = mixer.Rate();
}

[[maybe_unused]] const bool clockSet = (journal::SetClock(OutputClock), true);

} // namespace
} // namespace hostbass

extern "C" __attribute__((visibility("default"))) void BassHost_Clock(uint64_t* frames,
                                                                      uint32_t* rate) {
  hostbass::OutputClock(*frames, *rate);
}

extern "C" __attribute__((visibility("default"))) void
BassHost_VisitChannels(BassHostChannelVisitor visit, void* context) {
  const int error = hostbass::Api::ErrorGetCode();
  for (const auto& channel : hostbass::Channels().All()) {
    DWORD handle, state;
    bool decoding;
    {
      std::lock_guard lock(channel->mutex);
      if (channel->Freed()) continue;
      handle = channel->Handle();
      state = channel->State();
      decoding = channel->Decoding();
    }
    // A decoding channel's level would take its data: it has none here.
    DWORD level = 0;
    if (!decoding && (state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED)) {
      level = hostbass::Api::ChannelGetLevel(handle);
      if (level == static_cast<DWORD>(-1)) level = 0;
    }
    visit(context, handle, state, level);
  }
  hostbass::SetError(error);
}

extern "C" __attribute__((visibility("default"))) void BassHost_TapCard(BassHostCardTap tap) {
  hostbass::SetCardTap(tap);
}
