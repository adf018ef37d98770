// The handles BASS hands out: channels (streams and sample channels) and
// samples. Handles are never reused, so a freed one stays invalid.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer/channel.h"
#include "sources/user_streams.h"

namespace hostbass {

struct Sample {
  std::shared_ptr<const SampleData> data;
  DWORD max;
  ChannelInfo info; // what its channels are made with
};

class ChannelTable {
public:
  DWORD NewHandle();

  void Insert(std::shared_ptr<Channel> channel);
  std::shared_ptr<Channel> Find(DWORD handle) const;
  // Takes the channel out of the table and marks it freed, calling its FREE
  // syncs; null when unknown.
  std::shared_ptr<Channel> Free(DWORD handle);
  // Every channel, decoding ones too.
  std::vector<std::shared_ptr<Channel>> All() const;
  // The channels that the mixer plays (not decoding ones).
  std::vector<std::shared_ptr<Channel>> Played() const;
  // The channels of one sample.
  std::vector<std::shared_ptr<Channel>> OfSample(DWORD sample) const;

  DWORD InsertSample(Sample sample);
  bool FindSample(DWORD handle, Sample& sample) const;
  bool FreeSample(DWORD handle);

  // Frees everything, as BASS_Free does; answers the FREE syncs to call.
  std::vector<FiredSync> Clear();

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
