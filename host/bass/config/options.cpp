#include "config/options.h"

#include <atomic>
#include <map>
#include <mutex>

#include "conventions.h"

namespace hostbass {
namespace {

std::mutex mutex;
// Every option of BASS_SetConfig, from BASS's defaults. The network ones,
// FLOATDSP, the global volumes and the qualities take effect; the others
// are kept for those who read them.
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
std::map<DWORD, std::optional<std::string>> texts = {{BASS_CONFIG_NET_AGENT, std::nullopt},
                                                     {BASS_CONFIG_NET_PROXY, std::nullopt},
                                                     {BASS_CONFIG_LIBSSL, std::nullopt}};

// The mixer's, as the table holds them.
std::atomic<DWORD> sampleVolume{10000}, streamVolume{10000}, musicVolume{10000};
std::atomic<DWORD> streamQuality{1}, sampleQuality{0};
std::atomic<bool> floatDsp{false};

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

bool InRange(DWORD option, DWORD value) {
  for (const Range& range : kRanges)
    if (range.option == option) return value >= range.low && value <= range.high;
  return true;
}

} // namespace

int SetOption(DWORD option, DWORD value) {
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  if (it == values.end()) return BASS_ERROR_ILLTYPE;
  if (!InRange(option, value)) return BASS_ERROR_ILLPARAM;
  it->second = value;
  switch (option) {
  case BASS_CONFIG_GVOL_SAMPLE:
    sampleVolume = value;
    break;
  case BASS_CONFIG_GVOL_STREAM:
    streamVolume = value;
    break;
  case BASS_CONFIG_GVOL_MUSIC:
    musicVolume = value;
    break;
  case BASS_CONFIG_SRC:
    streamQuality = value;
    break;
  case BASS_CONFIG_SRC_SAMPLE:
    sampleQuality = value;
    break;
  case BASS_CONFIG_FLOATDSP:
    floatDsp = value != 0;
    break;
  default:
    break;
  }
  return BASS_OK;
}

std::optional<DWORD> Option(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = values.find(option);
  return it != values.end() ? std::optional<DWORD>(it->second) : std::nullopt;
}

DWORD ConfigValue(DWORD option) { return Option(option).value_or(0); }

int SetTextOption(DWORD option, const char* text) {
  std::lock_guard lock(mutex);
  auto it = texts.find(option);
  if (it == texts.end()) return BASS_ERROR_ILLTYPE;
  if (text != nullptr)
    it->second = text;
  else
    it->second.reset();
  return BASS_OK;
}

const char* TextOption(DWORD option, bool& known) {
  std::lock_guard lock(mutex);
  auto it = texts.find(option);
  known = it != texts.end();
  return known && it->second ? it->second->c_str() : nullptr;
}

std::optional<std::string> ConfigText(DWORD option) {
  std::lock_guard lock(mutex);
  auto it = texts.find(option);
  return it != texts.end() ? it->second : std::nullopt;
}

float GlobalGain(DWORD ctype) {
  const DWORD volume = ctype == BASS_CTYPE_SAMPLE ? sampleVolume.load()
                       // the music types: 0x2000n, with or without the MO3 flag
                       : (ctype & 0xFFFF0000) == BASS_CTYPE_MUSIC_MOD ? musicVolume.load()
                                                                      : streamVolume.load();
  return static_cast<float>(volume) / 10000.0f;
}

float DefaultQuality(DWORD ctype) {
  return static_cast<float>(ctype == BASS_CTYPE_SAMPLE ? sampleQuality : streamQuality);
}

bool FloatDsp() { return floatDsp; }

} // namespace hostbass
