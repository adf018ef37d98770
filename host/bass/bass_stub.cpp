// Stand-in for the BASS 2.4 library: all functions of the table with BASS's
// own parameter lists. Each records its call and answers a chosen result.
#include "bass_stub.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "bass/bass.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Row : int {
#define BASS_FUNCTION(R, name, params, args) kRow##name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) kRow##name,
#include "bass/bass_functions.def"
  kRowCount
};

const char* const kNames[] = {
#define BASS_FUNCTION(R, name, params, args) "BASS_" #name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) "BASS_" #name,
#include "bass/bass_functions.def"
};

constexpr size_t kMaxCalls = 4096;
BassStubCall calls[kMaxCalls];
// Slots taken, which may run past kMaxCalls when calls race: each caller
// takes its own, and only those within the array are filled.
std::atomic<size_t> callCount{0};
uint64_t results[kRowCount];
size_t loadTick = 0;

// The stand-in loader's counter, looked up rather than linked: this library
// also loads where that loader is not resident.
size_t Tick() {
  static const auto tick = reinterpret_cast<size_t (*)()>(dlsym(RTLD_DEFAULT, "KivoStub_Tick"));
  return tick != nullptr ? tick() : 0;
}

void SetDefaults() {
  for (auto& r : results)
    r = 0;
  results[kRowInit] = 1;
  results[kRowGetVersion] = 0x02041100;
  // "Name=value,Name=value": starting results for a whole process.
  const char* settings = getenv("SONARCH_BASS_STUB");
  while (settings != nullptr && *settings != '\0') {
    const char* eq = strchr(settings, '=');
    if (eq == nullptr) break;
    for (int i = 0; i < kRowCount; ++i) {
      const char* name = kNames[i] + 5;
      if (strlen(name) == static_cast<size_t>(eq - settings) &&
          strncmp(name, settings, eq - settings) == 0)
        results[i] = strtoull(eq + 1, nullptr, 0);
    }
    settings = strchr(eq, ',');
    if (settings != nullptr) ++settings;
  }
}

__attribute__((constructor)) void LoadDefaults() {
  SetDefaults();
  loadTick = Tick();
}

template <class R> class Recorder {
public:
  explicit Recorder(int row) : row_(row) {}

  template <class... A> R operator()(A... args) const {
    static_assert(sizeof...(A) <= 8);
    if (const size_t slot = callCount++; slot < kMaxCalls) {
      BassStubCall& call = calls[slot];
      call.tick = Tick();
      call.index = row_;
      call.name = kNames[row_];
      call.argCount = static_cast<int>(sizeof...(A));
      int i = 0;
      ((call.args[i++] = BassStubEncode(args)), ...);
    }
    return BassStubDecode<R>(results[row_]);
  }

private:
  int row_;
};

} // namespace

#define BASS_FUNCTION(R, name, params, args)                                                       \
  STUB_EXPORT R BASS_##name params { return Recorder<R>(kRow##name) args; }
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  STUB_EXPORT R BASS_##name bassParams { return Recorder<R>(kRow##name) bassArgs; }
#include "bass/bass_functions.def"

STUB_EXPORT size_t BassStub_CallCount() {
  return callCount < kMaxCalls ? callCount.load() : kMaxCalls;
}

STUB_EXPORT const BassStubCall* BassStub_GetCall(size_t i) {
  return i < BassStub_CallCount() ? &calls[i] : nullptr;
}

STUB_EXPORT void BassStub_Reset() {
  callCount = 0;
  SetDefaults();
}

STUB_EXPORT size_t BassStub_LoadTick() { return loadTick; }

STUB_EXPORT void BassStub_SetResult(int index, uint64_t raw) {
  if (index >= 0 && index < kRowCount) results[index] = raw;
}
