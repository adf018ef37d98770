// The journal of the calls that reached the host BASS: bounded and safe to
// write from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bass_stub.h"

namespace hostbass::journal {

inline constexpr size_t kCapacity = 4096;

// The stand-in loader's counter, which orders the calls of BASS among the
// loader's, when that loader is resident; 0 otherwise. Looked up, not linked:
// BASS also loads where that loader is not.
size_t Tick();

// The device's clock, which stamps each call as it returns and each
// procedure called: the frames rendered and the rate. The host BASS sets
// it; without one the stamps are 0.
using Clock = void (*)(uint64_t& frames, uint32_t& rate);
void SetClock(Clock clock);

// Tells kivo-host's listener that BASS calls a mod's procedure now: a
// "sync", a "dsp" or a "stream" procedure.
void Called(const char* kind, uint32_t handle, uint32_t channel);

// One call from its start to its answer. Made when the call starts: keeps
// it (up to 8 arguments, encoded) stamped with Tick(), in the order calls
// start; calls past the capacity are not kept. Answer completes the record
// and tells kivo-host's listener.
class Entry {
public:
  template <class... A> Entry(int row, const char* name, A... args) {
    static_assert(sizeof...(A) <= 8);
    const uint64_t encoded[] = {BassStubEncode(args)..., 0};
    Begin(row, name, static_cast<int>(sizeof...(A)), encoded);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  void Answer(uint64_t result, int error);

private:
  void Begin(int row, const char* name, int argCount, const uint64_t* args);

  BassStubCall call_{};
  size_t slot_ = kCapacity; // kCapacity: not kept
  size_t generation_ = 0;   // of the journal when kept; a reset since forgets the slot
};

size_t Count();
const BassStubCall* Get(size_t i);
void Reset();

} // namespace hostbass::journal
