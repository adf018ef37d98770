// The thread that syncs set with BASS_SYNC_THREAD are called on, apart from
// the mixer's and the callers' threads: one at a time, in the order they
// fell. It runs while there are calls to make and ends when there are none,
// so it is no thread that stays.
#pragma once

#include "bass/bass_types.h"

namespace hostbass {

void CallOnSyncThread(SYNCPROC* proc, DWORD sync, DWORD channel, DWORD data, void* user);

} // namespace hostbass
