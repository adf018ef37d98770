// Options: their defaults, the ranges SetConfig takes, and what it refuses.
#include "suite.h"

namespace {

// Sets `value`, reads the option back, and puts the old value back.
struct Tried {
  // What SetConfig answered: nonzero if the value was taken.
  BOOL set;
  // The code left by SetConfig itself. The cases look at it only when `set` is false.
  int error;
  // The option's value as read back before the old one is restored.
  DWORD after;
};

// Options are global to the library, so a value left behind would reach the cases that run later.
// The error is read before GetConfig, which could replace it.
Tried TrySet(DWORD option, DWORD value) {
  const DWORD before = BASS_GetConfig(option);
  Tried tried;
  tried.set = BASS_SetConfig(option, value);
  tried.error = BASS_ErrorGetCode();
  tried.after = BASS_GetConfig(option);
  // Runs after a refusal as well, where it writes back the value already there. Its own result is
  // not looked at.
  BASS_SetConfig(option, before);
  return tried;
}

} // namespace

// Every value option at its default; Sonarch's start sets NET_TIMEOUT (11)
// and NET_PLAYLIST (21), which are left out.
CONFORMANCE_CASE(options, defaults) {
  // These are the values before anything changes them, so code that sets one of these options
  // earlier has to put it back, as TrySet does.
  const struct {
    const char* name;
    DWORD option, value;
  } defaults[] = {
      {"BUFFER", BASS_CONFIG_BUFFER, 500},
      {"UPDATEPERIOD", BASS_CONFIG_UPDATEPERIOD, 100},
      {"GVOL_SAMPLE", BASS_CONFIG_GVOL_SAMPLE, 10000},
      {"GVOL_STREAM", BASS_CONFIG_GVOL_STREAM, 10000},
      {"GVOL_MUSIC", BASS_CONFIG_GVOL_MUSIC, 10000},
      {"CURVE_VOL", BASS_CONFIG_CURVE_VOL, 0},
      {"CURVE_PAN", BASS_CONFIG_CURVE_PAN, 0},
      {"FLOATDSP", BASS_CONFIG_FLOATDSP, 0},
      {"3DALGORITHM", BASS_CONFIG_3DALGORITHM, 0},
      {"NET_BUFFER", BASS_CONFIG_NET_BUFFER, 5000},
      {"PAUSE_NOPLAY", BASS_CONFIG_PAUSE_NOPLAY, 0},
      {"NET_PREBUF", BASS_CONFIG_NET_PREBUF, 75},
      {"NET_PASSIVE", BASS_CONFIG_NET_PASSIVE, 1},
      {"MUSIC_VIRTUAL", BASS_CONFIG_MUSIC_VIRTUAL, 64},
      {"VERIFY", BASS_CONFIG_VERIFY, 16000},
      {"UPDATETHREADS", BASS_CONFIG_UPDATETHREADS, 1},
      {"DEV_BUFFER", BASS_CONFIG_DEV_BUFFER, 30},
      {"DEV_DEFAULT", BASS_CONFIG_DEV_DEFAULT, 0},
      {"NET_READTIMEOUT", BASS_CONFIG_NET_READTIMEOUT, 0},
      {"UNICODE", BASS_CONFIG_UNICODE, 0},
      {"SRC", BASS_CONFIG_SRC, 1},
      {"SRC_SAMPLE", BASS_CONFIG_SRC_SAMPLE, 0},
      {"NET_SEEK", BASS_CONFIG_NET_SEEK, 0},
      {"NET_PLAYLIST_DEPTH", BASS_CONFIG_NET_PLAYLIST_DEPTH, 1},
      {"NET_PREBUF_WAIT", BASS_CONFIG_NET_PREBUF_WAIT, 1},
      {"NET_META", BASS_CONFIG_NET_META, 1},
      {"NET_RESTRATE", BASS_CONFIG_NET_RESTRATE, 0},
      {"NORAMP", BASS_CONFIG_NORAMP, 0},
      {"FLOAT", BASS_CONFIG_FLOAT, 1},
  };
  for (const auto& d : defaults) {
    // An unknown option answers DWORD(-1), which equals none of the defaults in the table, so it
    // fails the check without a separate error test.
    const DWORD value = BASS_GetConfig(d.option);
    c.Check(value == d.value, "%s %u", d.name, value);
  }
  // The proxy is a pointer option and is read through the pointer call; null means that none is
  // set.
  const void* proxy = BASS_GetConfigPtr(BASS_CONFIG_NET_PROXY);
  c.Check(proxy == nullptr, "NET_PROXY %s", proxy == nullptr ? "null" : "set");
  c.Choice("the defaults the facts pages leave out are those of BASS's own documentation "
           "(DEV_BUFFER 30 ms, SRC 1, VERIFY 16000, MUSIC_VIRTUAL 64)");
}

// Values outside an option's documented range are refused with 20 and
// change nothing; its ends are taken.
CONFORMANCE_CASE(options, ranges) {
  // Both ends are inclusive. For NET_PREBUF, 0 and 100 have to be taken and 101 refused.
  const struct {
    const char* name;
    DWORD option, low, high;
  } ranges[] = {
      {"GVOL_STREAM", BASS_CONFIG_GVOL_STREAM, 0, 10000},
      {"GVOL_SAMPLE", BASS_CONFIG_GVOL_SAMPLE, 0, 10000},
      {"GVOL_MUSIC", BASS_CONFIG_GVOL_MUSIC, 0, 10000},
      {"3DALGORITHM", BASS_CONFIG_3DALGORITHM, 0, 3},
      {"NET_PREBUF", BASS_CONFIG_NET_PREBUF, 0, 100},
      {"NET_PLAYLIST", BASS_CONFIG_NET_PLAYLIST, 0, 2},
      {"MUSIC_VIRTUAL", BASS_CONFIG_MUSIC_VIRTUAL, 1, 512},
  };
  for (const auto& r : ranges) {
    // TrySet restores the option each time, so this one reading holds for all the attempts in the
    // round.
    const DWORD before = BASS_GetConfig(r.option);
    for (DWORD value : {r.low, r.high}) {
      const Tried t = TrySet(r.option, value);
      c.Check(t.set && t.after == value, "%s %u taken", r.name, value);
    }
    // The bounds are unsigned, so 0 - 1 would wrap to 4294967295 and test the upper side instead.
    // Of these rows only MUSIC_VIRTUAL, from 1, gets here, and it tries 0.
    if (r.low > 0) {
      const Tried t = TrySet(r.option, r.low - 1);
      c.Check(!t.set && t.error == BASS_ERROR_ILLPARAM && t.after == before, "%s %u: %d, error %d",
              r.name, r.low - 1, t.set, t.error);
    }
    // Comparing with `before` tells a refusal from clamping: if NET_PREBUF is 75, trying 101 has
    // to leave 75 and not 100.
    const Tried t = TrySet(r.option, r.high + 1);
    c.Check(!t.set && t.error == BASS_ERROR_ILLPARAM && t.after == before, "%s %u: %d, error %d",
            r.name, r.high + 1, t.set, t.error);
  }
  c.Choice("only the ranges the facts pages give are enforced; BUFFER, UPDATEPERIOD and the "
           "rest take any value");
}

// An option BASS has not, and the read-only ones, are an illegal type.
CONFORMANCE_CASE(options, unknown_and_read_only_are_illtype) {
  // FLOAT can be read, and the defaults case expects 1 from it. Setting that same 1 is still
  // refused, so the refusal depends on the option and not on the value.
  const struct {
    const char* name;
    DWORD option;
  } refused[] = {
      {"option 0x7777", 0x7777}, {"HANDLES", BASS_CONFIG_HANDLES}, {"FLOAT", BASS_CONFIG_FLOAT}};
  for (const auto& r : refused) {
    const BOOL set = BASS_SetConfig(r.option, 1);
    const int error = BASS_ErrorGetCode();
    c.Check(!set && error == BASS_ERROR_ILLTYPE, "SetConfig(%s) = %d, error %d", r.name, set,
            error);
  }
  // DWORD(-1) could also be a stored value, so the error code is needed to show that the call
  // failed. The cast to int prints it as -1.
  const DWORD unknown = BASS_GetConfig(0x7777);
  const int error = BASS_ErrorGetCode();
  c.Check(unknown == DWORD(-1) && error == BASS_ERROR_ILLTYPE, "GetConfig(0x7777) = %d, error %d",
          int(unknown), error);
  // BUFFER holds a number, so the pointer setter has to refuse it whatever the pointer is.
  const BOOL setPtr = BASS_SetConfigPtr(BASS_CONFIG_BUFFER, "x");
  const int ptrError = BASS_ErrorGetCode();
  c.Check(!setPtr && ptrError == BASS_ERROR_ILLTYPE, "SetConfigPtr(BUFFER) = %d, error %d", setPtr,
          ptrError);
}
