// Stand-in for the BASS 2.4 library: all functions of the table with BASS's
// own parameter lists. Each records its call and answers a chosen result.
#include "bass_stub.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "bass/bass_types.h"
#include "conventions.h"
#include "journal/journal.h"

// Exports every function of the table from a few macros, which are defined anew before each
// inclusion of it. The inclusions build the row numbers, the names and the functions in the same
// order, so one row number fits all of them. A call goes through Recorder, which writes it to the
// journal and answers from `results`. Those start from SetDefaults at load and can be changed by
// BassStub_SetResult.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Row : int {
#define BASS_FUNCTION(R, name, params, args) kRow##name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) kRow##name,
#include "bass/bass_functions.def"
  // Comes after the last row and so equals the number of rows, which sizes `results` and bounds
  // the index checks.
  kRowCount
};

const char* const kNames[] = {
#define BASS_FUNCTION(R, name, params, args) "BASS_" #name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) "BASS_" #name,
#include "bass/bass_functions.def"
};

uint64_t results[kRowCount];
size_t loadTick = 0;

void SetDefaults() {
  for (auto& r : results)
    r = 0;
  results[kRowInit] = 1;
  results[kRowGetVersion] = hostbass::kVersion;
  // "Name=value,Name=value": starting results for a whole process.
  const char* settings = getenv("SONARCH_BASS_STUB");
  while (settings != nullptr && *settings != '\0') {
    const char* eq = strchr(settings, '=');
    if (eq == nullptr) break;
    for (int i = 0; i < kRowCount; ++i) {
      // Skips the five characters of "BASS_", as the settings name functions without it.
      const char* name = kNames[i] + 5;
      // The lengths must match too, or a setting that is only the start of a longer name would
      // change that function as well.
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
  loadTick = hostbass::journal::Tick();
}

template <class R> class Recorder {
public:
  explicit Recorder(int row) : row_(row) {}

  template <class... A> R operator()(A... args) const {
    hostbass::journal::Entry entry(row_, kNames[row_], args...);
    const uint64_t result = std::is_void_v<R> ? 0 : results[row_];
    entry.Answer(result, BASS_OK); // the stand-in keeps no error of its own
    return BassStubDecode<R>(result);
  }

private:
  int row_;
};

} // namespace

// `args` brings its own parentheses from the table, so it becomes the call of Recorder's
// operator().
#define BASS_FUNCTION(R, name, params, args)                                                       \
  STUB_EXPORT R BASS_##name params { return Recorder<R>(kRow##name) args; }
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  STUB_EXPORT R BASS_##name bassParams { return Recorder<R>(kRow##name) bassArgs; }
#include "bass/bass_functions.def"

STUB_EXPORT size_t BassStub_CallCount() { return hostbass::journal::Count(); }

STUB_EXPORT const BassStubCall* BassStub_GetCall(size_t i) { return hostbass::journal::Get(i); }

STUB_EXPORT void BassStub_Reset() {
  hostbass::journal::Reset();
  // Results set by the test are dropped and the environment is read again; loadTick stays.
  SetDefaults();
}

STUB_EXPORT size_t BassStub_LoadTick() { return loadTick; }

STUB_EXPORT void BassStub_SetResult(int index, uint64_t raw) {
  if (index >= 0 && index < kRowCount) results[index] = raw;
}
