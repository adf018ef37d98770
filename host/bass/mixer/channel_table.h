// The handles BASS hands out: channels (streams and sample channels) and
// samples. Handles are never reused, so a freed one stays invalid; a
// sample's channel made anew keeps its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mixer/channel.h"
#include "sources/user_streams.h"

namespace hostbass {

struct Sample {
  std::shared_ptr<const SampleData> data;
  BASS_SAMPLE info;    // its defaults for new channels, as BASS_SampleGetInfo tells them
  ChannelInfo channel; // what its channels are made with
  std::optional<uint64_t> lastChannel; // the output's frame when its latest channel was made
  int device = -1;                     // the device its channels play on
};

class ChannelTable {
public:
  DWORD NewHandle();

  // A channel not yet on a device goes to the calling thread's (with none
  // initialised, to device 1, which answers that it is not). One of a
  // handle that is in use (a sample's channel made anew) takes that
  // channel's place, which is then marked freed without its FREE syncs.
  void Insert(std::shared_ptr<Channel> channel);
  std::shared_ptr<Channel> Find(DWORD handle) const;
  // Takes the channel out of the table and marks it freed, calling its FREE
  // syncs; null when unknown.
  std::shared_ptr<Channel> Free(DWORD handle);
  // Every channel, decoding ones too.
  std::vector<std::shared_ptr<Channel>> All() const;
  // The channels that the mixers play (not decoding ones), of one device
  // or of all.
  std::vector<std::shared_ptr<Channel>> Played(std::optional<int> device = std::nullopt) const;
  // The channels of one sample.
  std::vector<std::shared_ptr<Channel>> OfSample(DWORD sample) const;

  // A sample not yet on a device goes to the calling thread's.
  DWORD InsertSample(Sample sample);
  bool FindSample(DWORD handle, Sample& sample) const;
  // Changes a sample in place, under the table's lock; false when unknown.
  bool UpdateSample(DWORD handle, const std::function<void(Sample&)>& change);
  bool FreeSample(DWORD handle);
  // Channels and samples that exist (BASS_CONFIG_HANDLES).
  size_t Handles() const;

  // Frees a device's channels and samples, as BASS_Free does; answers the
  // FREE syncs to call.
  std::vector<FiredSync> ClearDevice(int device);

  // The channel that a DSP or an effect belongs to; 0 when none.
  void SetOwner(DWORD stage, DWORD channel);
  DWORD Owner(DWORD stage) const;

private:
  mutable std::mutex mutex_;
  DWORD next_ = 0;
  std::map<DWORD, std::shared_ptr<Channel>> channels_;
  std::map<DWORD, Sample> samples_;
  std::map<DWORD, DWORD> owners_;
};

} // namespace hostbass
