/*
 * Picks out the syncs that an event sets off. The Due functions answer copies and take one-time
 * syncs off the list in the same pass, so these cannot come due twice and the caller can run
 * callbacks without holding on to the list. UntilNextPosition caps a block so that it can end
 * right on a position sync.
 */
#include "mixer/channel_syncs.h"

#include <algorithm>

namespace hostbass {

// Also false for a one-time sync that has already come due.
bool ChannelSyncs::Remove(DWORD sync) {
  auto it =
      std::find_if(syncs_.begin(), syncs_.end(), [&](const Sync& s) { return s.handle == sync; });
  if (it == syncs_.end()) return false;
  syncs_.erase(it);
  return true;
}

std::vector<ChannelSyncs::Sync> ChannelSyncs::Due(DWORD kind, uint64_t from, uint64_t to,
                                                  DWORD data) {
  std::vector<Sync> due;
  for (auto it = syncs_.begin(); it != syncs_.end();) {
    bool hit = (it->type & kSyncTypeMask) == kind;
    // The span leaves out `from` and includes `to`, so a sync at 200 is due in 100 to 200 and not
    // again in 200 to 300. One at 0 could never lie above `from`, hence its own case.
    if (kind == BASS_SYNC_POS)
      hit =
          hit && ((it->param > from && it->param <= to) || (it->param == 0 && from == 0 && to > 0));
    if (kind == BASS_SYNC_ATTRIB) hit = hit && (it->param == 0 || it->param == data);
    if (hit) due.push_back(*it);
    it = hit && (it->type & BASS_SYNC_ONETIME) != 0 ? syncs_.erase(it) : it + 1;
  }
  return due;
}

template <class Hit> std::vector<ChannelSyncs::Sync> ChannelSyncs::DueWhere(DWORD kind, Hit&& hit) {
  std::vector<Sync> due;
  for (auto it = syncs_.begin(); it != syncs_.end();) {
    const bool reached = (it->type & kSyncTypeMask) == kind && hit(it->param);
    if (reached) due.push_back(*it);
    it = reached && (it->type & BASS_SYNC_ONETIME) != 0 ? syncs_.erase(it) : it + 1;
  }
  return due;
}

// The order is in the low 16 bits and the row in the high ones, with 0xFFFF matching any:
// 0xFFFF0003 is due at each row of order 3.
std::vector<ChannelSyncs::Sync> ChannelSyncs::DueAtRow(uint32_t at) {
  return DueWhere(BASS_SYNC_MUSICPOS, [at](uint64_t wanted) {
    const auto order = static_cast<uint32_t>(wanted & 0xFFFF),
               row = static_cast<uint32_t>(wanted >> 16 & 0xFFFF);
    return (order == 0xFFFF || order == (at & 0xFFFF)) && (row == 0xFFFF || row == at >> 16);
  });
}

std::vector<ChannelSyncs::Sync> ChannelSyncs::DueAtNote(uint32_t instrument, uint32_t note) {
  // Here 0 stands for any instrument, while any note is 0xFFFF.
  return DueWhere(BASS_SYNC_MUSICINST, [&](uint64_t wanted) {
    const auto which = static_cast<uint32_t>(wanted & 0xFFFF),
               pitch = static_cast<uint32_t>(wanted >> 16 & 0xFFFF);
    return (which == 0 || which == instrument) && (pitch == 0xFFFF || pitch == note);
  });
}

std::vector<ChannelSyncs::Sync> ChannelSyncs::DueAtMark(bool byValue) {
  return DueWhere(BASS_SYNC_MUSICFX, [&](uint64_t param) { return (param != 0) == byValue; });
}

// A sync at `position` itself is passed over, so the cap never becomes 0. From 100 with 512 frames
// and syncs at 300 and 150, the answer is 50.
size_t ChannelSyncs::UntilNextPosition(uint64_t position, size_t frames) const {
  for (const Sync& sync : syncs_)
    if ((sync.type & kSyncTypeMask) == BASS_SYNC_POS && sync.param > position)
      frames = std::min<size_t>(frames, static_cast<size_t>(sync.param - position));
  return frames;
}

} // namespace hostbass
