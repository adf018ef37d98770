// An example mod: plays one file through Sonarch's "BASS" interface. The
// file is named in the mod's own configuration ("Player", "File"), which
// fills itself with the default on first start. While it plays, a sync every
// quarter of a second logs the position and a level meter.
#include <dlfcn.h>

#include <string>

#include "bass/bass_client.h"
#include "kit/config.h"
#include "kit/logger.h"
#include "kit/mod_info.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.example.player", "Example Player", "1.0", "Tavrix");

// Sonarch registers "BASS", so the loader must start it first.
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;
BASS* bass = nullptr;

constexpr double kMeterPeriod = 0.25; // seconds

// The loader's directory, where a player would put the file.
std::string ModDirectory() {
  void* loader = dlopen(kKivoLibrary, RTLD_NOW | RTLD_NOLOAD);
  auto getInterface = loader != nullptr
                          ? reinterpret_cast<KivoGetInterfaceFn>(dlsym(loader, "GetInterface"))
                          : nullptr;
  auto* kivo = getInterface != nullptr ? static_cast<KivoInterface*>(getInterface("KivoInterface"))
                                       : nullptr;
  const char* dir = kivo != nullptr ? kivo->ModDirectory() : nullptr;
  if (loader != nullptr) dlclose(loader);
  return dir != nullptr ? dir : ".";
}

// "#####-----" for a level of 0 to 32768.
std::string Bar(DWORD level) {
  constexpr int kWidth = 20;
  int filled = static_cast<int>(level * kWidth / 32768);
  return std::string(filled, '#') + std::string(kWidth - filled, '-');
}

void Meter(DWORD, DWORD stream, DWORD, void*);

// The next meter line a period after the current position.
void ArmMeter(DWORD stream) {
  double now = bass->ChannelBytes2Seconds(stream, bass->ChannelGetPosition(stream, BASS_POS_BYTE));
  QWORD next = bass->ChannelSeconds2Bytes(stream, now + kMeterPeriod);
  bass->ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_ONETIME, next, Meter, nullptr);
}

void Meter(DWORD, DWORD stream, DWORD, void*) {
  const DWORD level = bass->ChannelGetLevel(stream);
  const double at =
      bass->ChannelBytes2Seconds(stream, bass->ChannelGetPosition(stream, BASS_POS_BYTE));
  if (level != static_cast<DWORD>(-1))
    modLog.Info("%6.2f s  L %s  R %s", at, Bar(level & 0xFFFF).c_str(), Bar(level >> 16).c_str());
  ArmMeter(stream);
}

void Ended(DWORD, DWORD stream, DWORD, void*) {
  QWORD pos = bass->ChannelGetPosition(stream, BASS_POS_BYTE);
  modLog.Info("Played to the end: position %llu bytes, %.2f s",
              static_cast<unsigned long long>(pos), bass->ChannelBytes2Seconds(stream, pos));
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

// The work is done in OnModLoad, as mods of the loader's family do: every
// mod's OnModPreLoad has returned by then, so "BASS" is registered.
MOD_EXPORT void OnModLoad() {
  modLog.SetTag("ExamplePlayer");

  static Config config("ExamplePlayer"); // lives as long as the process, as the store expects
  const std::string fallback = ModDirectory() + "/example.mp3";
  const std::string file = config.GetString("File", fallback.c_str(), "Player");

  bass = GetBassInterface();
  if (bass == nullptr) {
    modLog.Error("Sonarch's \"BASS\" interface is not there: is Sonarch installed and started?");
    return;
  }
  DWORD stream = bass->StreamCreateFile(false, file.c_str(), 0, 0, 0);
  if (stream == 0) {
    modLog.Error("Cannot open %s: BASS error %d", file.c_str(), bass->ErrorGetCode());
    return;
  }
  const QWORD length = bass->ChannelGetLength(stream, BASS_POS_BYTE);
  modLog.Info("Length %llu bytes, %.2f s", static_cast<unsigned long long>(length),
              bass->ChannelBytes2Seconds(stream, length));
  bass->ChannelSetSync(stream, BASS_SYNC_END, 0, Ended, nullptr);
  ArmMeter(stream);
  if (!bass->ChannelPlay(stream, false)) {
    modLog.Error("Cannot play %s: BASS error %d", file.c_str(), bass->ErrorGetCode());
    return;
  }
  modLog.Info("Playing %s as stream %u", file.c_str(), stream);
}
