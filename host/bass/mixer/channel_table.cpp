#include "mixer/channel_table.h"

#include "mixer/devices.h"

namespace hostbass {
namespace {

// The calling thread's device, or with none initialised device 1, which
// answers that it is not.
int DeviceForNew() {
  const int device = CurrentDevice();
  return device >= 0 ? device : kDeviceWavFile;
}

// The channel's lock ends with this function, so the syncs it answers are called without it.
std::vector<FiredSync> MarkFreed(const std::shared_ptr<Channel>& channel) {
  std::lock_guard lock(channel->mutex);
  return channel->Free();
}

void Call(const std::vector<FiredSync>& syncs) {
  for (const FiredSync& sync : syncs)
    sync.Call();
}

} // namespace

DWORD ChannelTable::NewHandle() {
  std::lock_guard lock(mutex_);
  // Away from small numbers, so that a stray index is no handle.
  return 0x10000 + ++next_;
}

void ChannelTable::Insert(std::shared_ptr<Channel> channel) {
  if (channel->Device() < 0) channel->SetDevice(DeviceForNew());
  channel->Set3d(DeviceMixer(channel->Device()).Has3d());
  std::shared_ptr<Channel> replaced;
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Channel>& slot = channels_[channel->Handle()];
    replaced = std::move(slot);
    slot = std::move(channel);
  }
  // Its handle lives on: no FREE syncs.
  if (replaced != nullptr) MarkFreed(replaced);
}

std::shared_ptr<Channel> ChannelTable::Find(DWORD handle) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(handle);
  return it != channels_.end() ? it->second : nullptr;
}

std::shared_ptr<Channel> ChannelTable::Free(DWORD handle) {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end()) return nullptr;
    channel = std::move(it->second);
    channels_.erase(it);
  }
  // Called after the table's lock is let go: a sync may use the table, whose mutex is not
  // recursive. A second Free of the handle finds nothing, so the syncs are not called twice.
  Call(MarkFreed(channel));
  return channel;
}

// A snapshot in handle order. A channel may be freed or moved right after, so Mixer::Render checks
// Freed() and Device() again under the channel's lock.
std::vector<std::shared_ptr<Channel>> ChannelTable::Played(std::optional<int> device) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Channel>> played;
  for (const auto& [handle, channel] : channels_)
    if (!channel->Decoding() && (!device || channel->Device() == *device))
      played.push_back(channel);
  return played;
}

std::vector<std::shared_ptr<Channel>> ChannelTable::OfSample(DWORD sample) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Channel>> found;
  for (const auto& [handle, channel] : channels_)
    if (channel->Info().sample == sample) found.push_back(channel);
  return found;
}

DWORD ChannelTable::InsertSample(Sample sample) {
  if (sample.device < 0) sample.device = DeviceForNew();
  std::lock_guard lock(mutex_);
  // Counted here because NewHandle would lock the mutex already held. With next_ at 4 the handle
  // is 0x10005.
  DWORD handle = 0x10000 + ++next_;
  sample.channel.sample = handle;
  samples_[handle] = std::move(sample);
  return handle;
}

bool ChannelTable::FindSample(DWORD handle, Sample& sample) const {
  std::lock_guard lock(mutex_);
  auto it = samples_.find(handle);
  if (it == samples_.end()) return false;
  // A copy, though its data pointer still shares the sample data; changes to the table's own entry
  // go through UpdateSample.
  sample = it->second;
  return true;
}

bool ChannelTable::UpdateSample(DWORD handle, const std::function<void(Sample&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = samples_.find(handle);
  if (it == samples_.end()) return false;
  // Runs with the table locked, so `change` must not call back into the table.
  change(it->second);
  return true;
}

bool ChannelTable::FreeSample(DWORD handle) {
  std::vector<std::shared_ptr<Channel>> freed;
  {
    std::lock_guard lock(mutex_);
    // An unknown handle ends here, before the channels are searched.
    if (samples_.erase(handle) == 0) return false;
    for (auto it = channels_.begin(); it != channels_.end();) {
      if (it->second->Info().sample == handle) {
        freed.push_back(std::move(it->second));
        it = channels_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& channel : freed)
    Call(MarkFreed(channel));
  return true;
}

// Channels go by their own device, not their sample's, so one moved to another device outlives its
// sample. The syncs are answered, not called, because Mixer::Free first closes the sink.
std::vector<FiredSync> ChannelTable::ClearDevice(int device) {
  std::vector<std::shared_ptr<Channel>> freed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = samples_.begin(); it != samples_.end();)
      it = it->second.device == device ? samples_.erase(it) : std::next(it);
    for (auto it = channels_.begin(); it != channels_.end();) {
      if (it->second->Device() == device) {
        freed.push_back(std::move(it->second));
        it = channels_.erase(it);
      } else {
        ++it;
      }
    }
    // The stages of the freed channels go with them.
    for (auto it = owners_.begin(); it != owners_.end();)
      it = channels_.count(it->second) == 0 ? owners_.erase(it) : std::next(it);
  }
  std::vector<FiredSync> syncs;
  for (const auto& channel : freed) {
    std::vector<FiredSync> more = MarkFreed(channel);
    syncs.insert(syncs.end(), more.begin(), more.end());
  }
  return syncs;
}

size_t ChannelTable::Handles() const {
  std::lock_guard lock(mutex_);
  return channels_.size() + samples_.size();
}

std::vector<std::shared_ptr<Channel>> ChannelTable::All() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Channel>> all;
  for (const auto& [handle, channel] : channels_)
    all.push_back(channel);
  return all;
}

void ChannelTable::SetOwner(DWORD stage, DWORD channel) {
  std::lock_guard lock(mutex_);
  owners_[stage] = channel;
}

DWORD ChannelTable::Owner(DWORD stage) const {
  std::lock_guard lock(mutex_);
  auto it = owners_.find(stage);
  return it != owners_.end() ? it->second : 0;
}

} // namespace hostbass
