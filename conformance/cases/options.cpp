// Options: their defaults, the ranges SetConfig takes, and what it refuses.
#include <cstdio>
#include <string>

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
// and NET_PLAYLIST (21), which are left out. BASS's documentation gives the
// defaults of NET_BUFFER, NET_PREBUF, NET_PREBUF_WAIT and NET_META; the rest
// are the host's, beside what this BASS answers. A game or a mod that set
// an option before the run shows here too.
CONFORMANCE_CASE(options, defaults) {
  const struct {
    const char* name;
    DWORD option, value;
    bool documented = false;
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
      {"NET_BUFFER", BASS_CONFIG_NET_BUFFER, 5000, true},
      {"PAUSE_NOPLAY", BASS_CONFIG_PAUSE_NOPLAY, 0},
      {"NET_PREBUF", BASS_CONFIG_NET_PREBUF, 75, true},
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
      {"NET_PREBUF_WAIT", BASS_CONFIG_NET_PREBUF_WAIT, 1, true},
      {"NET_META", BASS_CONFIG_NET_META, 1, true},
      {"NET_RESTRATE", BASS_CONFIG_NET_RESTRATE, 0},
      {"NORAMP", BASS_CONFIG_NORAMP, 0},
      {"FLOAT", BASS_CONFIG_FLOAT, 1},
  };
  std::string seen, host;
  for (const auto& d : defaults) {
    const DWORD value = BASS_GetConfig(d.option);
    if (d.documented) {
      c.Check(value == d.value, "%s %u", d.name, value);
    } else {
      if (!seen.empty()) {
        seen += ", ";
        host += ", ";
      }
      seen.append(d.name).append(" ").append(std::to_string(value));
      host.append(d.name).append(" ").append(std::to_string(d.value));
    }
  }
  c.Note("the other defaults", host.c_str(), "%s", seen.c_str());
  const void* proxy = BASS_GetConfigPtr(BASS_CONFIG_NET_PROXY);
  c.Note("the default of NET_PROXY", "none", "%s", proxy == nullptr ? "none" : "set");
}

// An option's documented range is taken to its ends; what a value beyond
// does is left open (the host refuses it with 20 and keeps the option).
// The global volumes are the game's too: the ends would be heard, so only
// their values now are set again, and the value beyond tried for a moment.
CONFORMANCE_CASE(options, ranges) {
  const struct {
    const char* name;
    DWORD option, low, high;
    bool heard = false;
  } ranges[] = {
      {"GVOL_STREAM", BASS_CONFIG_GVOL_STREAM, 0, 10000, true},
      {"GVOL_SAMPLE", BASS_CONFIG_GVOL_SAMPLE, 0, 10000, true},
      {"GVOL_MUSIC", BASS_CONFIG_GVOL_MUSIC, 0, 10000, true},
      {"3DALGORITHM", BASS_CONFIG_3DALGORITHM, 0, 3},
      {"NET_PREBUF", BASS_CONFIG_NET_PREBUF, 0, 100},
      {"NET_PLAYLIST", BASS_CONFIG_NET_PLAYLIST, 0, 2},
      {"MUSIC_VIRTUAL", BASS_CONFIG_MUSIC_VIRTUAL, 1, 512},
  };
  std::string beyond;
  for (const auto& r : ranges) {
    const DWORD before = BASS_GetConfig(r.option);
    const DWORD ends[] = {r.heard ? before : r.low, r.heard ? before : r.high};
    for (DWORD value : ends) {
      const Tried t = TrySet(r.option, value);
      c.Check(t.set && t.after == value, "%s %u taken", r.name, value);
    }
    for (DWORD value : {r.low - 1, r.high + 1}) {
      if (value == DWORD(-1)) continue;
      const Tried t = TrySet(r.option, value);
      const bool kept = !t.set && t.error == BASS_ERROR_ILLPARAM && t.after == before;
      beyond += (beyond.empty() ? "" : ", ") + std::string(r.name) + " " + std::to_string(value) +
                (kept ? " refused" : " taken");
    }
    c.Check(BASS_GetConfig(r.option) == before, "%s put back", r.name);
  }
  c.Note("values beyond the ranges", "each refused with 20, the option kept", "%s",
         beyond.find("taken") == std::string::npos ? "each refused with 20, the option kept"
                                                   : beyond.c_str());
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
