// A mod that tells each of the loader's entry points as it is called, built
// once per id (LIFE_MOD_ID, short: "a", "b") on the mod it needs
// (LIFE_MOD_NEEDS). It registers "<id>.pre" in OnModPreLoad and "<id>.load"
// in OnModLoad; in OnModLoad it says which of the other mod's interfaces it
// finds, and in OnModUnload whether BASS is still started.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "bass/bass.h"
#include "kit/mod_info.h"
#include "kivo/kivo.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.test.life." LIFE_MOD_ID, "Life mod", "1.0", "Tavrix");
const ModDependency dependencies[] = {{LIFE_MOD_NEEDS, ""}, {"", ""}};
int object;

void Say(const char* what, const char* more = "") {
  std::printf("life %s: %s%s\n", LIFE_MOD_ID, what, more);
  std::fflush(stdout);
}

void Register(const char* suffix) {
  auto create = reinterpret_cast<KivoCreateInterfaceFn>(dlsym(RTLD_DEFAULT, "CreateInterface"));
  const std::string name = std::string(LIFE_MOD_ID) + suffix;
  if (create != nullptr) create(name.c_str(), &object);
}

bool Found(const char* name) {
  auto get = reinterpret_cast<KivoGetInterfaceFn>(dlsym(RTLD_DEFAULT, "GetInterface"));
  return get != nullptr && get(name) != nullptr;
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }
MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModPreLoad() {
  Say("OnModPreLoad");
  Register(".pre");
}

MOD_EXPORT void OnModLoad() {
  const char* other = LIFE_MOD_ID[0] == 'a' ? "b.pre" : "a.pre";
  Say("OnModLoad, finds ", Found(other) ? other : "nothing");
  Register(".load");
}

MOD_EXPORT void OnAllModsLoaded() { Say("OnAllModsLoaded"); }

MOD_EXPORT void OnInterfaceAdded(const char* name, void* added) {
  Say("OnInterfaceAdded ", added != nullptr ? name : "(null object)");
}

MOD_EXPORT void OnModUnload() {
  Say("OnModUnload, BASS ", BASS_GetDevice() != static_cast<DWORD>(-1) ? "started" : "freed");
}

// Never called by kivo-host, which says so.
MOD_EXPORT void OnGameCrash() {}
