// The 86 exported functions, generated from the table: each records its
// call in the journal, clears the calling thread's error, goes to its
// implementation in Api (a function without one fails as not available) and
// records the answer and the error.
#include <cstdint>
#include <type_traits>

#include "api/api.h"
#include "conventions.h"
#include "core.h"
#include "journal/journal.h"

// C linkage keeps the plain BASS_ names for callers that look them up, and default visibility
// exports them even when the build hides symbols.
#define HOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace hostbass {
namespace {

// The table is included twice under different macros: here each entry becomes a number by its
// place, counted from 0, and at the end of the file it becomes a function that passes that number
// to the journal.
enum Row : int {
#define BASS_FUNCTION(R, name, params, args) kRow##name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) kRow##name,
#include "bass/bass_functions.def"
};

// The failure value follows the return type: kFailedPosition for a QWORD, otherwise R(), which is
// 0 for numbers, null for pointers and nothing for void.
template <class R> R NotAvailable() {
  SetError(BASS_ERROR_NOTAVAIL);
  if constexpr (std::is_same_v<R, QWORD>)
    return kFailedPosition;
  else
    return R();
}

// Runs the call and completes its journal entry with the answer and the
// calling thread's error; ErrorGetCode itself does not fail.
template <class R, class F> R Answered(int row, journal::Entry& entry, F call) {
  auto error = [row] { return row == kRowErrorGetCode ? BASS_OK : Api::ErrorGetCode(); };
  if constexpr (std::is_void_v<R>) {
    call();
    entry.Answer(0, error());
  } else {
    // The result is stored before error() runs, because the error must be read after the call and
    // the order in which arguments are evaluated is not fixed.
    R result = call();
    entry.Answer(BassStubEncode(result), error());
    return result;
  }
}

} // namespace
} // namespace hostbass

using hostbass::Api;

#define BASS_FUNCTION(R, name, params, args)                                                       \
  BASS_FUNCTION_ADAPTED(R, name, params, args, params, args)
// Call##name is a template so that a name missing from Api picks the other branch instead of
// failing to compile. The lambda called at once with bassArgs unpacks the bracketed argument list
// behind the row and name, even when it is empty. The error is cleared for all but ErrorGetCode,
// which has to report the previous call: after ChannelSetFX fails with BASS_ERROR_ILLTYPE,
// clearing it first would make ErrorGetCode answer BASS_OK.
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  namespace hostbass {                                                                             \
  namespace {                                                                                      \
  template <class A = Api> R Call##name bassParams {                                               \
    if constexpr (requires { &A::name; })                                                          \
      return A::name bassArgs;                                                                     \
    else                                                                                           \
      return NotAvailable<R>();                                                                    \
  }                                                                                                \
  }                                                                                                \
  }                                                                                                \
  HOST_EXPORT R BASS_##name bassParams {                                                           \
    hostbass::journal::Entry entry = [](auto... a) {                                               \
      return hostbass::journal::Entry(hostbass::kRow##name, "BASS_" #name, a...);                  \
    } bassArgs;                                                                                    \
    if (hostbass::kRow##name != hostbass::kRowErrorGetCode) hostbass::SetError(BASS_OK);           \
    return hostbass::Answered<R>(hostbass::kRow##name, entry,                                      \
                                 [&] { return hostbass::Call##name bassArgs; });                   \
  }
#include "bass/bass_functions.def"

// These three are written outside the table, so reading or resetting the journal adds no entry to
// it and leaves the thread's error alone.
HOST_EXPORT size_t BassHost_CallCount() { return hostbass::journal::Count(); }
HOST_EXPORT const BassStubCall* BassHost_GetCall(size_t i) { return hostbass::journal::Get(i); }
HOST_EXPORT void BassHost_ResetCalls() { hostbass::journal::Reset(); }
