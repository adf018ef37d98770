// The handles BASS hands out: channels (streams and sample channels) and
// samples. Handles are never reused, so a freed one stays invalid.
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
  // initialised, to device 1, which answers that it is not).
  void Insert(std::shared_ptr<Channel> channel);
  std::shared_ptr<Channel> Find(DWORD handle) const;
  // Takes the channel out of the table and marks it freed; null when unknown.
  std::shared_ptr<Channel> Free(DWORD handle);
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

  // Frees a device's channels and samples, as BASS_Free does.
  void ClearDevice(int device);

private:
  mutable std::mutex mutex_;
  DWORD next_ = 0;
  std::map<DWORD, std::shared_ptr<Channel>> channels_;
  std::map<DWORD, Sample> samples_;
};

} // namespace hostbass
