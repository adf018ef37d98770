// A mod built outside Sonarch's tree against its package: it keeps a setting
// in a Config, logs through its own Logger and calls BASS through "BASS".
#include <bass/bass_client.h>
#include <kit/config.h>
#include <kit/logger.h>
#include <kit/mod_info.h>

#include <cstdio>

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.test.package", "Package Client", "1.0", "Tavrix");
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};
Logger log;

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModPreLoad() {
  log.SetTag("PackageClient");
  static Config config("PackageClient");
  printf("package client: Volume %d\n", config.GetInt("Volume", 80, "Audio"));
  BASS* bass = GetBassInterface();
  if (bass == nullptr) {
    log.Error("no \"BASS\" interface");
    return;
  }
  log.Warn("BASS version %#010x", static_cast<unsigned>(bass->GetVersion()));
  log.Debug("a debug line");
}
