// Links between channels, the channel lock, rendering ahead, and the
// mixer's share of the processor.
#include <algorithm>

#include "api/api.h"
#include "api/links.h"
#include "api/locked_channel.h"
#include "core.h"
#include "mixer/devices.h"

namespace hostbass {
namespace {

constexpr DWORD kDefaultUpdateMs = 200;

// The channel and those linked to it, directly or in a chain, each once.
std::vector<std::shared_ptr<Channel>> LinkedGroup(DWORD handle) {
  std::vector<std::shared_ptr<Channel>> group;
  std::vector<DWORD> handles{handle};
  for (size_t i = 0; i < handles.size(); ++i) {
    std::shared_ptr<Channel> channel = TheMixer().Table().Find(handles[i]);
    if (channel == nullptr) continue;
    std::lock_guard lock(channel->mutex);
    if (channel->Freed()) continue;
    group.push_back(channel);
    for (DWORD next : channel->Links())
      if (std::find(handles.begin(), handles.end(), next) == handles.end()) handles.push_back(next);
  }
  return group;
}

} // namespace

int OnLinked(DWORD handle, const std::function<int(Channel&, bool first)>& act) {
  std::vector<std::shared_ptr<Channel>> group = LinkedGroup(handle);
  if (group.empty()) return BASS_ERROR_HANDLE;
  int error = BASS_OK;
  std::vector<FiredSync> fired;
  std::vector<DWORD> freed;
  TheMixer().BetweenRenders([&] {
    // Always locked in the order of their handles, so never crosswise.
    std::vector<std::shared_ptr<Channel>> ordered = group;
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a->Handle() < b->Handle(); });
    std::vector<Channel::Lock> locks;
    for (const auto& channel : ordered)
      locks.emplace_back(channel->mutex);
    for (const auto& channel : group) {
      if (channel->Freed()) continue;
      int result = act(*channel, channel == group.front());
      if (channel == group.front()) error = result;
      if (channel == group.front() && result != BASS_OK) break;
    }
    for (const auto& channel : group) {
      std::vector<FiredSync> more = channel->TakeFired();
      fired.insert(fired.end(), more.begin(), more.end());
      if (channel->WantsFree() && !channel->Freed()) freed.push_back(channel->Handle());
    }
  });
  for (const FiredSync& sync : fired)
    sync.Call();
  for (DWORD channel : freed)
    TheMixer().Table().Free(channel);
  return error;
}

BOOL Api::ChannelSetLink(DWORD handle, DWORD chan) {
  {
    LockedChannel other(chan);
    if (!other) return 0;
    if (other->Decoding()) return Fail(BASS_ERROR_DECODE, 0);
  }
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (channel->Decoding()) return Fail(BASS_ERROR_DECODE, 0);
  std::vector<DWORD>& links = channel->Links();
  if (chan == handle || std::find(links.begin(), links.end(), chan) != links.end())
    return Fail(BASS_ERROR_ALREADY, 0);
  links.push_back(chan);
  return 1;
}

BOOL Api::ChannelRemoveLink(DWORD handle, DWORD chan) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  std::vector<DWORD>& links = channel->Links();
  auto it = std::find(links.begin(), links.end(), chan);
  if (it == links.end()) return Fail(BASS_ERROR_ALREADY, 0);
  links.erase(it);
  return 1;
}

BOOL Api::ChannelLock(DWORD handle, BOOL lock) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  channel->Hold(lock != 0);
  return 1;
}

// The host has no playback buffers: rendering ahead runs the channel's
// stream procedure and chain now for `length` ms (twice the update period
// for 0), and the mixer plays that first.
BOOL Api::ChannelUpdate(DWORD handle, DWORD length) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (channel->Decoding()) return Fail(BASS_ERROR_DECODE, 0);
  if (channel->State() == BASS_ACTIVE_STOPPED) return 1;
  DWORD ms = length != 0 ? length : kDefaultUpdateMs;
  channel->Peek(channel.Lock(), nullptr, uint64_t(ms) * channel->Format().rate / 1000);
  return 1;
}

BOOL Api::Update(DWORD length) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0);
  for (const auto& played : TheMixer().Table().Played())
    ChannelUpdate(played->Handle(), length);
  SetError(BASS_OK);
  return 1;
}

} // namespace hostbass
