// The journal of the calls that reached the host BASS: bounded and safe to
// write from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bass_stub.h"

namespace hostbass::journal {

inline constexpr size_t kCapacity = 4096;

// Keeps one call (up to 8 arguments, encoded); calls past the capacity are
// not kept.
void Record(int row, const char* name, int argCount, const uint64_t* args);
size_t Count();
const BassStubCall* Get(size_t i);
void Reset();

} // namespace hostbass::journal
