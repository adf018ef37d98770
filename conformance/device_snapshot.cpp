// The snapshot of the game's device: its rate, flags, volume, whether it is
// started or paused, how many handles BASS holds, and every option.
#include "device_snapshot.h"

#include <cstdio>
#include <string>

namespace conformance {

namespace {

struct Option {
  const char* name;
  DWORD option;
};

const Option kSnapshotOptions[] = {
    {"BUFFER", BASS_CONFIG_BUFFER},
    {"UPDATEPERIOD", BASS_CONFIG_UPDATEPERIOD},
    {"GVOL_SAMPLE", BASS_CONFIG_GVOL_SAMPLE},
    {"GVOL_STREAM", BASS_CONFIG_GVOL_STREAM},
    {"GVOL_MUSIC", BASS_CONFIG_GVOL_MUSIC},
    {"CURVE_VOL", BASS_CONFIG_CURVE_VOL},
    {"CURVE_PAN", BASS_CONFIG_CURVE_PAN},
    {"FLOATDSP", BASS_CONFIG_FLOATDSP},
    {"3DALGORITHM", BASS_CONFIG_3DALGORITHM},
    {"NET_TIMEOUT", BASS_CONFIG_NET_TIMEOUT},
    {"NET_BUFFER", BASS_CONFIG_NET_BUFFER},
    {"PAUSE_NOPLAY", BASS_CONFIG_PAUSE_NOPLAY},
    {"NET_PREBUF", BASS_CONFIG_NET_PREBUF},
    {"NET_PASSIVE", BASS_CONFIG_NET_PASSIVE},
    {"NET_PLAYLIST", BASS_CONFIG_NET_PLAYLIST},
    {"MUSIC_VIRTUAL", BASS_CONFIG_MUSIC_VIRTUAL},
    {"VERIFY", BASS_CONFIG_VERIFY},
    {"UPDATETHREADS", BASS_CONFIG_UPDATETHREADS},
    {"DEV_BUFFER", BASS_CONFIG_DEV_BUFFER},
    {"DEV_DEFAULT", BASS_CONFIG_DEV_DEFAULT},
    {"NET_READTIMEOUT", BASS_CONFIG_NET_READTIMEOUT},
    {"UNICODE", BASS_CONFIG_UNICODE},
    {"SRC", BASS_CONFIG_SRC},
    {"SRC_SAMPLE", BASS_CONFIG_SRC_SAMPLE},
    {"NET_SEEK", BASS_CONFIG_NET_SEEK},
    {"NET_PLAYLIST_DEPTH", BASS_CONFIG_NET_PLAYLIST_DEPTH},
    {"NET_PREBUF_WAIT", BASS_CONFIG_NET_PREBUF_WAIT},
    {"NET_META", BASS_CONFIG_NET_META},
    {"NET_RESTRATE", BASS_CONFIG_NET_RESTRATE},
    {"NORAMP", BASS_CONFIG_NORAMP},
};

const Option kSnapshotTexts[] = {{"NET_AGENT", BASS_CONFIG_NET_AGENT},
                                 {"NET_PROXY", BASS_CONFIG_NET_PROXY}};

void Differ(std::string& out, const char* name, const std::string& was, const std::string& now) {
  if (was == now) return;
  if (!out.empty()) out += "; ";
  out += std::string(name) + ": was " + was + ", now " + now;
}

std::string Number(unsigned long long value) { return std::to_string(value); }

} // namespace

DeviceSnapshot TakeSnapshot() {
  DeviceSnapshot s;
  s.device = BASS_GetDevice();
  BASS_INFO info{};
  BASS_GetInfo(&info);
  s.freq = info.freq;
  s.initflags = info.initflags;
  s.volume = BASS_GetVolume();
  s.started = BASS_IsStarted();
  s.handles = BASS_GetConfig(BASS_CONFIG_HANDLES);
  for (const Option& o : kSnapshotOptions)
    s.options.push_back(BASS_GetConfig(o.option));
  for (const Option& o : kSnapshotTexts) {
    const auto* text = static_cast<const char*>(BASS_GetConfigPtr(o.option));
    s.texts.push_back(text != nullptr ? text : "(none)");
  }
  return s;
}

std::string Differences(const DeviceSnapshot& before, const DeviceSnapshot& after, bool live) {
  std::string out;
  if (live) {
    Differ(out, "started", Number(before.started), Number(after.started));
    Differ(out, "open handles", Number(before.handles), Number(after.handles));
    return out;
  }
  char was[32], now[32];
  snprintf(was, sizeof was, "%g", before.volume);
  snprintf(now, sizeof now, "%g", after.volume);
  Differ(out, "device", Number(before.device), Number(after.device));
  Differ(out, "rate", Number(before.freq), Number(after.freq));
  Differ(out, "init flags", Number(before.initflags), Number(after.initflags));
  Differ(out, "volume", was, now);
  for (size_t i = 0; i < std::size(kSnapshotOptions); ++i)
    Differ(out, kSnapshotOptions[i].name, Number(before.options[i]), Number(after.options[i]));
  for (size_t i = 0; i < std::size(kSnapshotTexts); ++i)
    Differ(out, kSnapshotTexts[i].name, before.texts[i], after.texts[i]);
  return out;
}

} // namespace conformance
