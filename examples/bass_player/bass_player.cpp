// An example mod: plays one file through Sonarch's "BASS" interface. The
// file is named in the mod's own configuration ("Player", "File"), which
// fills itself with the default on first start.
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

Logger log;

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

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModPreLoad() {
  log.SetTag("ExamplePlayer");

  static Config config("ExamplePlayer"); // lives as long as the process, as the store expects
  const std::string fallback = ModDirectory() + "/example.mp3";
  const std::string file = config.GetString("File", fallback.c_str(), "Player");

  BASS* bass = GetBassInterface();
  if (bass == nullptr) {
    log.Error("Sonarch's \"BASS\" interface is not there: is Sonarch installed and started?");
    return;
  }
  DWORD stream = bass->StreamCreateFile(false, file.c_str(), 0, 0, 0);
  if (stream == 0) {
    log.Error("Cannot open %s: BASS error %d", file.c_str(), bass->ErrorGetCode());
    return;
  }
  if (!bass->ChannelPlay(stream, false)) {
    log.Error("Cannot play %s: BASS error %d", file.c_str(), bass->ErrorGetCode());
    return;
  }
  log.Info("Playing %s as stream %u", file.c_str(), stream);
}
