// The 86 exported functions, generated from the table: each records its
// call in the journal, clears the calling thread's error and goes to its
// implementation in Api; a function without one fails as not available.
#include <cstdint>
#include <type_traits>

#include "api/api.h"
#include "conventions.h"
#include "core.h"
#include "journal/journal.h"

#define HOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace hostbass {
namespace {

enum Row : int {
#define BASS_FUNCTION(R, name, params, args) kRow##name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) kRow##name,
#include "bass/bass_functions.def"
};

template <class R> R NotAvailable() {
  SetError(BASS_ERROR_NOTAVAIL);
  if constexpr (std::is_same_v<R, QWORD>)
    return kFailedPosition;
  else
    return R();
}

} // namespace
} // namespace hostbass

using hostbass::Api;

#define BASS_FUNCTION(R, name, params, args)                                                       \
  BASS_FUNCTION_ADAPTED(R, name, params, args, params, args)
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
    auto record = [](auto... a) {                                                                  \
      hostbass::journal::RecordCall(hostbass::kRow##name, "BASS_" #name, a...);                    \
    };                                                                                             \
    record bassArgs;                                                                               \
    if (hostbass::kRow##name != hostbass::kRowErrorGetCode) hostbass::SetError(BASS_OK);           \
    return hostbass::Call##name bassArgs;                                                          \
  }
#include "bass/bass_functions.def"

HOST_EXPORT size_t BassHost_CallCount() { return hostbass::journal::Count(); }
HOST_EXPORT const BassStubCall* BassHost_GetCall(size_t i) { return hostbass::journal::Get(i); }
HOST_EXPORT void BassHost_ResetCalls() { hostbass::journal::Reset(); }
