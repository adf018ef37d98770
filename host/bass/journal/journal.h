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

// Keeps one call (up to 8 arguments, encoded) stamped with Tick(); calls
// past the capacity are not kept.
void Record(int row, const char* name, int argCount, const uint64_t* args);

// The same for the arguments of a call as they were passed.
template <class... A> void RecordCall(int row, const char* name, A... args) {
  static_assert(sizeof...(A) <= 8);
  const uint64_t encoded[] = {BassStubEncode(args)..., 0};
  Record(row, name, static_cast<int>(sizeof...(A)), encoded);
}
size_t Count();
const BassStubCall* Get(size_t i);
void Reset();

} // namespace hostbass::journal
