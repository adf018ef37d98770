// A mod built outside Sonarch's tree against its package: it keeps a setting
// in a Config, logs through its own Logger, and calls BASS through the
// entries of libSonarch64.so, as BASS's own examples write calls, and
// through "BASS". Like many mods it starts BASS itself too, and takes
// BASS_ERROR_ALREADY as BASS being started.
#include <bass/bass.h>
#include <bass/bass_client.h>
#include <kit/config.h>
#include <kit/logger.h>
#include <kit/mod_info.h>

#include <cstdio>

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.test.package", "Package Client", "1.0", "Tavrix");
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};
Logger modLog;

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModPreLoad() {
  modLog.SetTag("PackageClient");
  static Config config("PackageClient");
  printf("package client: Volume %d\n", config.GetInt("Volume", 80, "Audio"));
  BASS* bass = GetBassInterface();
  if (bass == nullptr) {
    modLog.Error("no \"BASS\" interface");
    return;
  }
  modLog.Warn("BASS version %#010x, the same through \"BASS\": %s", BASS_GetVersion(),
              BASS_GetVersion() == bass->GetVersion() ? "yes" : "no");
  if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
    modLog.Warn("own BASS_Init: error %d", BASS_ErrorGetCode());
  if (!BASS_ChannelPlay(0, FALSE)) modLog.Warn("no channel to play: error %d", BASS_ErrorGetCode());
  // Debian's liblog leaves debug lines out: this one only shows that the
  // header's helper links without an export of its own.
  modLog.Debug("a debug line");
}
