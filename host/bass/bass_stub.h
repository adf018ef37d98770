// Control of the stand-in BASS library, for the tests: every call of a BASS
// function is recorded with its arguments, and each function answers a
// result that the test chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// One argument or result as raw 64 bits: integers converted to 64 bits,
// pointers as addresses, floats and doubles by their bit patterns.
template <class T> uint64_t BassStubEncode(T value) {
  if constexpr (std::is_same_v<T, float>) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
  } else if constexpr (std::is_same_v<T, double>) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <class T> T BassStubDecode(uint64_t raw) {
  if constexpr (std::is_void_v<T>) {
    return;
  } else if constexpr (std::is_same_v<T, float>) {
    uint32_t bits = static_cast<uint32_t>(raw);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
  } else if constexpr (std::is_same_v<T, double>) {
    double value;
    memcpy(&value, &raw, sizeof value);
    return value;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(raw));
  } else {
    return static_cast<T>(raw);
  }
}

struct BassStubCall {
  int index;        // row of the table, from 0
  const char* name; // with the BASS_ prefix
  int argCount;
  uint64_t args[8];
  size_t tick;     // from the stand-in loader's KivoStub_Tick when it is resident, else 0
  uint64_t result; // BASS's answer, encoded as the arguments are; 0 for a void function
  int error;       // the calling thread's error after the call (BASS_OK for ErrorGetCode)
  // The device's clock when the call returned: the frames it had rendered,
  // at its rate (0 when none has been started, and in the stand-in).
  uint64_t frames;
  uint32_t rate;
};

// A procedure of a mod that BASS called: a sync, a DSP or a stream's
// procedure, on the device's clock as it was called.
struct BassStubCallback {
  const char* kind; // "sync", "dsp", "stream"
  uint32_t handle;  // the sync's or the DSP's; the stream's for its procedure
  uint32_t channel;
  uint64_t frames;
  uint32_t rate;
};

extern "C" {

// kivo-host's listener: when the process defines it, the journal calls it as
// each call returns, on the calling thread, while the call's pointers are
// still the caller's; `kept` is false once the journal is full.
void KivoHost_OnBassCall(const BassStubCall* call, bool kept);
// And with each procedure of a mod that BASS calls, just before the call,
// on the thread that calls it.
void KivoHost_OnBassCallback(const BassStubCallback* callback);

// Calls recorded since the library was loaded or last reset: the first
// 4096, each record valid until the next reset.
size_t BassStub_CallCount();
const BassStubCall* BassStub_GetCall(size_t i);
void BassStub_Reset();

// The tick (as in BassStubCall) at which the library was loaded.
size_t BassStub_LoadTick();

// The raw result that function `index` answers from now on. Until set, BASS_Init
// answers 1 (success), BASS_GetVersion 0x02041100 and every other function 0;
// the environment variable SONARCH_BASS_STUB, for example "Init=0,ErrorGetCode=23",
// changes those starting values when the library loads.
void BassStub_SetResult(int index, uint64_t raw);
}
