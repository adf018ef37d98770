// The BASS interface's operations: each reads its entry at the moment of the
// call and jumps into BASS with the caller's arguments, minus the object.
#include "bass/bass_object.h"
#include "bass/bass_table.h"

namespace {

// What an operation answers while its entry is null (before start-up, or
// after BASS failed to load): zero, without calling anything. Out of line,
// and the zero hidden from the optimiser so that it cannot fold it into the
// callers: the null path of every operation stays one branch to here.
template <class R> [[gnu::noinline]] R NullEntryResult() {
  R zero{};
  asm("" : "+r"(zero));
  return zero;
}

template <> [[gnu::noinline]] void NullEntryResult<void>() {}

} // namespace

// On AArch64 a tail call through a pointer branches through x16 or x17; load
// the entry there, or the compiler loads it elsewhere and adds a move.
#if defined(__aarch64__)
#define LOAD_ENTRY(var, name)                                                                      \
  register BASS_##name##_t var asm("x16") = sonarch::bassEntry::name;                              \
  asm("" : "+r"(var))
#else
#define LOAD_ENTRY(var, name) BASS_##name##_t var = sonarch::bassEntry::name
#endif

#define BASS_FUNCTION(R, name, params, args)                                                       \
  R BASS::name params {                                                                            \
    LOAD_ENTRY(entry, name);                                                                       \
    if (entry == nullptr) [[unlikely]]                                                             \
      return NullEntryResult<R>();                                                                 \
    return entry args;                                                                             \
  }
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  BASS_FUNCTION(R, name, params, args)
#include "bass/bass_functions.def"

namespace {

constinit BASS bassObject;

} // namespace

extern "C" {
SONARCH_EXPORT constinit BASS* bass = &bassObject;
}
