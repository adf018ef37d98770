// Options, the version and the calling thread's last error.
#include <map>
#include <mutex>

#include "api/api.h"
#include "api/locked_channel.h"
#include "conventions.h"
#include "core.h"
#include "mixer/channel.h"
#include "mixer/devices.h"

namespace hostbass {
namespace {

// Keeps the numeric and text options in two maps under one mutex, and the last error in a variable
// per thread that needs no lock. An option exists only if its map has an entry, so unknown ones
// are refused instead of added. SetConfig checks the range, stores the value and then passes some
// options on to the mixing code; others wait until ConfigValue or ConfigText reads them.
thread_local int lastError = BASS_OK;

// Guards both maps. It is not recursive, so code that runs under it must not call ConfigValue,
// ConfigText or the Api option functions.
std::mutex mutex;
// Every option of BASS_SetConfig, from BASS's defaults. The network ones
// and FLOATDSP take effect; the others are kept for those who read them.
std::map<DWORD, DWORD> values = {{BASS_CONFIG_BUFFER, 500},
                                 {BASS_CONFIG_UPDATEPERIOD, 100},
                                 {BASS_CONFIG_GVOL_SAMPLE, 10000},
                                 {BASS_CONFIG_GVOL_STREAM, 10000},
                                 {BASS_CONFIG_GVOL_MUSIC, 10000},
                                 {BASS_CONFIG_CURVE_VOL, 0},
                                 {BASS_CONFIG_CURVE_PAN, 0},
                                 {BASS_CONFIG_FLOATDSP, 0},
                                 {BASS_CONFIG_3DALGORITHM, 0},
                                 {BASS_CONFIG_NET_TIMEOUT, 5000},
                                 {BASS_CONFIG_NET_BUFFER, 5000},
                                 {BASS_CONFIG_PAUSE_NOPLAY, 0},
                                 {BASS_CONFIG_NET_PREBUF, 75},
                                 {BASS_CONFIG_NET_PASSIVE, 1},
                                 {BASS_CONFIG_NET_PLAYLIST, kNetPlaylistNever},
                                 {BASS_CONFIG_MUSIC_VIRTUAL, 64},
                                 {BASS_CONFIG_VERIFY, 16000},
                                 {BASS_CONFIG_UPDATETHREADS, 1},
                                 {BASS_CONFIG_DEV_BUFFER, 30},
                                 {BASS_CONFIG_DEV_DEFAULT, 0},
                                 {BASS_CONFIG_NET_READTIMEOUT, 0},
                                 {BASS_CONFIG_UNICODE, 0},
                                 {BASS_CONFIG_SRC, 1},
                                 {BASS_CONFIG_SRC_SAMPLE, 0},
                                 {BASS_CONFIG_NET_SEEK, 0},
                                 {BASS_CONFIG_NET_PLAYLIST_DEPTH, 1},
                                 {BASS_CONFIG_NET_PREBUF_WAIT, 1},
                                 {BASS_CONFIG_NET_META, 1},
                                 {BASS_CONFIG_NET_RESTRATE, 0},
                                 {BASS_CONFIG_NORAMP, 0}};
// An empty optional means not set, which is distinct from a text set to "".
std::map<DWORD, std::optional<std::string>> texts = {{BASS_CONFIG_NET_AGENT, std::nullopt},
                                                     {BASS_CONFIG_NET_PROXY, std::nullopt},
                                                     {BASS_CONFIG_LIBSSL, std::nullopt}};

// The documented ranges; options not named take any value.
struct Range {
  DWORD option, low, high;
};
constexpr Range kRanges[] = {
    {BASS_CONFIG_GVOL_SAMPLE, 0, 10000}, {BASS_CONFIG_GVOL_STREAM, 0, 10000},
    {BASS_CONFIG_GVOL_MUSIC, 0, 10000},  {BASS_CONFIG_3DALGORITHM, 0, 3},
    {BASS_CONFIG_NET_PREBUF, 0, 100},    {BASS_CONFIG_NET_PLAYLIST, 0, 2},
    {BASS_CONFIG_MUSIC_VIRTUAL, 1, 512},
};

// Both bounds are included: NET_PREBUF takes 0 and 100 but not 101.
bool InRange(DWORD option, DWORD value) {
  for (const Range& range : kRanges)
    if (range.option == option) return value >= range.low && value <= range.high;
  return true;
}

} // namespace

void SetError(int code) { lastError = code; }

DWORD ConfigValue(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  // An unknown option reads as 0 and sets no error, unlike Api::GetConfig, so internal reads leave
  // the caller's last error alone.
  return it != values.end() ? it->second : 0;
}

// Answers a copy made under the lock, so it stays good when another thread sets the option
// afterwards.
std::optional<std::string> ConfigText(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = texts.find(option);
  return it != texts.end() ? it->second : std::nullopt;
}

BOOL Api::SetConfig(DWORD option, DWORD value) {
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  if (it == values.end()) return Fail(BASS_ERROR_ILLTYPE, 0); // read-only ones included
  const bool globalVolume = option == BASS_CONFIG_GVOL_SAMPLE ||
                            option == BASS_CONFIG_GVOL_STREAM || option == BASS_CONFIG_GVOL_MUSIC;
  // Checked before the store, so a refused value leaves the old one in force.
  if (!InRange(option, value)) return Fail(BASS_ERROR_ILLPARAM, 0);
  it->second = value;
  // The setters from here on run with the mutex still held, so that two threads setting one option
  // cannot store one value and apply the other. They must therefore not read options back through
  // ConfigValue, which would deadlock.
  if (option == BASS_CONFIG_FLOATDSP) SetFloatDsp(value != 0);
  if (globalVolume) SetGlobalVolume(option, value);
  if (option == BASS_CONFIG_SRC || option == BASS_CONFIG_SRC_SAMPLE)
    SetDefaultQuality(option, value);
  return 1;
}

DWORD Api::GetConfig(DWORD option) {
  // This option and the handle count are worked out here and have no map entry, which is why
  // SetConfig refuses them. Both are answered before the lock is taken, so the channel table is
  // not entered with the mutex held.
  if (option == BASS_CONFIG_FLOAT) return 1;
  if (option == BASS_CONFIG_HANDLES) return static_cast<DWORD>(Channels().Handles());
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  if (it == values.end()) {
    SetError(BASS_ERROR_ILLTYPE);
    return kFailedDword;
  }
  return it->second;
}

BOOL Api::SetConfigPtr(DWORD option, const void* value) {
  std::lock_guard lock(mutex);
  auto it = texts.find(option);
  if (it == texts.end()) return Fail(BASS_ERROR_ILLTYPE, 0);
  // Copies the text, so the caller may free its buffer after the call; null unsets the option.
  if (value != nullptr)
    it->second = static_cast<const char*>(value);
  else
    it->second.reset();
  return 1;
}

const void* Api::GetConfigPtr(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = texts.find(option);
  if (it == texts.end()) {
    SetError(BASS_ERROR_ILLTYPE);
    return nullptr;
  }
  // The copy, valid until the option is set again.
  return it->second ? it->second->c_str() : nullptr;
}

DWORD Api::GetVersion() { return kVersion; }

int Api::ErrorGetCode() { return lastError; }

} // namespace hostbass
