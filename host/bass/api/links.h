// Transport that acts on a channel and the channels linked to it.
#pragma once

#include <functional>

#include "mixer/channel.h"

namespace hostbass {

// Runs `act` on the channel and then on its linked ones, all locked between
// two renders, so that all change at the same frame of the output; the
// answer is the channel's own, and the others are left alone when it
// fails. Calls the syncs fired and frees the auto-free ones stopped.
int OnLinked(DWORD handle, const std::function<int(Channel&, bool first)>& act);

} // namespace hostbass
