// A channel's syncs: the list that BASS_ChannelSetSync adds to, which of
// them an event reaches, and where each due one is called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bass/bass_types.h"
#include "conventions.h"
#include "journal/journal.h"
#include "mixer/sync_thread.h"

namespace hostbass {

// A sync whose moment has come, called once the mixer's locks are let go;
// one set with BASS_SYNC_THREAD is handed to the sync thread then.
struct FiredSync {
  SYNCPROC* proc;
  DWORD sync;
  DWORD channel;
  DWORD data;
  void* user;
  bool ownThread = false;

  void Call() const {
    journal::Called("sync", sync, channel);
    if (ownThread)
      CallOnSyncThread(proc, sync, channel, data, user);
    else
      proc(sync, channel, data, user);
  }
};

class ChannelSyncs {
public:
  struct Sync {
    DWORD handle;
    DWORD type;
    QWORD param; // a frame for POS, an attribute for ATTRIB, an order and row for MUSICPOS
    SYNCPROC* proc;
    void* user;
  };

  void Add(const Sync& sync) { syncs_.push_back(sync); }
  bool Remove(DWORD sync);
  bool Has(DWORD kind) const {
    for (const Sync& sync : syncs_)
      if ((sync.type & kSyncTypeMask) == kind) return true;
    return false;
  }

  // The syncs of `kind` that are due, the one-time ones taken off the list:
  // for position syncs, those that the position reached in moving from
  // `from` to `to` (a sync at 0 when it starts there); for ATTRIB ones,
  // those of any attribute or of `data`.
  std::vector<Sync> Due(DWORD kind, uint64_t from, uint64_t to, DWORD data);
  // The MUSICPOS syncs at the order and row `at` (0xFFFF for any of either).
  std::vector<Sync> DueAtRow(uint32_t at);
  // The MUSICINST syncs of `instrument` (0 in a sync for any) and `note`
  // (0xFFFF in a sync for any).
  std::vector<Sync> DueAtNote(uint32_t instrument, uint32_t note);
  // The MUSICFX syncs that pass the position (`byValue` false: param 0) or
  // the effect's x (true: param 1).
  std::vector<Sync> DueAtMark(bool byValue);
  // `frames`, or fewer to stop just at the next position sync after `position`.
  size_t UntilNextPosition(uint64_t position, size_t frames) const;

  // Calls or queues the syncs that are due. While processing, mix-time
  // syncs (and all of a decoding channel's, which has no `later`) are
  // handed to `callNow` at once, the others go to `later`; in an API call
  // they are queued for its end.
  template <class CallNow>
  void Dispatch(const std::vector<Sync>& due, DWORD channel, DWORD data, bool processing,
                std::vector<FiredSync>* later, CallNow&& callNow) {
    for (const Sync& sync : due) {
      FiredSync fired{sync.proc, sync.handle, channel,
                      data,      sync.user,   (sync.type & BASS_SYNC_THREAD) != 0};
      const bool now = processing && (later == nullptr || (sync.type & BASS_SYNC_MIXTIME) != 0);
      if (now)
        callNow(fired);
      else if (later != nullptr && processing)
        later->push_back(fired);
      else
        queued_.push_back(fired);
    }
  }
  // The syncs that API calls fired, to call once unlocked.
  std::vector<FiredSync> TakeQueued() { return std::move(queued_); }

private:
  // The syncs of `kind` whose parameter `hit` takes, the one-time ones
  // taken off the list.
  template <class Hit> std::vector<Sync> DueWhere(DWORD kind, Hit&& hit);

  std::vector<Sync> syncs_;
  std::vector<FiredSync> queued_;
};

} // namespace hostbass
