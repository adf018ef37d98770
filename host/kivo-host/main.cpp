// kivo-host: does on this machine what the Kivo loader does in the game. With
// the stand-in loader resident, it loads every mod named on its command line,
// prints its identity record and dependency list, starts the mods in
// dependency order (OnModPreLoad), and prints what was registered with the
// loader. Then it acts as a client mod: it gets "BASS" from the loader and
// calls two of its operations. With --bass-output, the host BASS writes its
// output to a WAV file, and kivo-host plays on until no channel plays.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bass/bass_client.h"
#include "bass/bass_host.h"
#include "bass/bass_stub.h"
#include "kit/mod_info.h"
#include "kivo_stub.h"
#include "mod_order.h"

#ifndef KIVO_HOST_DEFAULT_MOD_DIR
#error "KIVO_HOST_DEFAULT_MOD_DIR must name the default mod directory"
#endif
#ifndef KIVO_HOST_DEFAULT_CONFIG_DIR
#error "KIVO_HOST_DEFAULT_CONFIG_DIR must name the default configuration directory"
#endif

namespace {

using GetModInfoFn = ModInfo* (*)();
using GetDepsListFn = const ModDependency* (*)();
using OnModPreLoadFn = void (*)();

struct Mod {
  const char* path;
  const ModInfo* info;
  OnModPreLoadFn preLoad;
};

void PrintUsage(FILE* out) {
  fprintf(out, "usage: kivo-host [--mod-dir DIR] [--config-dir DIR] [--bass-calls]\n"
               "                 [--bass-output FILE.wav] MOD.so...\n");
}

// The BASS that Sonarch installed and loaded, or null.
void* LoadedBass(const char* modDir) {
  std::string path = std::string(modDir) + "/sonarch.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) printf("bass: %s is not loaded\n", path.c_str());
  return library;
}

// The calls that reached BASS: the recording stand-in's records or the
// journal of the host BASS that plays.
void PrintBassCalls(void* bass) {
  auto count = reinterpret_cast<size_t (*)()>(dlsym(bass, "BassStub_CallCount"));
  auto get = reinterpret_cast<const BassStubCall* (*)(size_t)>(dlsym(bass, "BassStub_GetCall"));
  if (count == nullptr || get == nullptr) {
    count = reinterpret_cast<decltype(count)>(dlsym(bass, "BassHost_CallCount"));
    get = reinterpret_cast<decltype(get)>(dlsym(bass, "BassHost_GetCall"));
  }
  if (count == nullptr || get == nullptr) {
    printf("bass calls: the loaded BASS keeps no record of its calls\n");
    return;
  }
  for (size_t i = 0; i < count(); ++i) {
    const BassStubCall* call = get(i);
    printf("bass call %s", call->name);
    for (int a = 0; a < call->argCount; ++a)
      printf(" %#llx", static_cast<unsigned long long>(call->args[a]));
    printf("\n");
  }
}

// Plays on as the game would: renders the host BASS's output into its file
// until no channel plays, at most ten minutes of it.
void RenderBassOutput(void* bass, const char* file) {
  auto render = reinterpret_cast<decltype(&BassHost_Render)>(dlsym(bass, "BassHost_Render"));
  auto playing =
      reinterpret_cast<decltype(&BassHost_PlayingCount)>(dlsym(bass, "BassHost_PlayingCount"));
  if (render == nullptr || playing == nullptr) {
    printf("bass output: the loaded BASS does not play\n");
    return;
  }
  constexpr size_t kBlock = 441;
  constexpr size_t kLimit = 10 * 60 * 44100 / kBlock;
  size_t frames = 0, blocks = 0;
  for (; playing() > 0 && blocks < kLimit; ++blocks)
    frames += render(nullptr, kBlock);
  printf("bass output %s: %zu frames rendered%s\n", file, frames,
         blocks == kLimit ? " (cut at ten minutes)" : "");
}

// Loads one mod and reads its records as the loader does; false, with a
// one-line reason, when the file is missing or is no mod.
bool LoadMod(const char* path, Mod& mod, ModNode& node) {
  // A name without a slash is a file here, not a library to search for.
  std::string file = strchr(path, '/') != nullptr ? path : std::string("./") + path;
  void* handle = dlopen(file.c_str(), RTLD_NOW);
  if (handle == nullptr) {
    fprintf(stderr, "kivo-host: %s: cannot load: %s\n", path, dlerror());
    return false;
  }
  auto getModInfo = reinterpret_cast<GetModInfoFn>(dlsym(handle, "__GetModInfo"));
  auto getDepsList = reinterpret_cast<GetDepsListFn>(dlsym(handle, "__GetDepsList"));
  const ModInfo* info = getModInfo != nullptr ? getModInfo() : nullptr;
  if (info == nullptr) {
    fprintf(stderr, "kivo-host: %s: not a mod (no identity record)\n", path);
    return false;
  }
  mod = {path, info, reinterpret_cast<OnModPreLoadFn>(dlsym(handle, "OnModPreLoad"))};
  node.id.assign(info->id, strnlen(info->id, sizeof info->id));

  printf("mod %s\n", node.id.c_str());
  printf("  name     %.48s\n", info->name);
  printf("  version  %.24s (%u.%u.%u.%u)\n", info->version, info->major, info->minor,
         info->revision, info->build);
  printf("  author   %.48s\n", info->author);
  const ModDependency* deps = getDepsList != nullptr ? getDepsList() : nullptr;
  for (; deps != nullptr && deps->id != nullptr && deps->id[0] != '\0'; ++deps) {
    printf("  depends  %s %s\n", deps->id, deps->version != nullptr ? deps->version : "");
    node.dependencies.emplace_back(deps->id);
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  const char* modDir = KIVO_HOST_DEFAULT_MOD_DIR;
  const char* configDir = KIVO_HOST_DEFAULT_CONFIG_DIR;
  bool bassCalls = false;
  const char* bassOutput = nullptr;
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
    if (strcmp(argv[first], "--mod-dir") == 0 && first + 1 < argc) {
      modDir = argv[++first];
    } else if (strcmp(argv[first], "--config-dir") == 0 && first + 1 < argc) {
      configDir = argv[++first];
    } else if (strcmp(argv[first], "--bass-calls") == 0) {
      bassCalls = true;
    } else if (strcmp(argv[first], "--bass-output") == 0 && first + 1 < argc) {
      bassOutput = argv[++first];
    } else if (strcmp(argv[first], "--help") == 0) {
      PrintUsage(stdout);
      return 0;
    } else {
      PrintUsage(stderr);
      return 2;
    }
  }
  if (first == argc) {
    PrintUsage(stderr);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0); // keep our lines in order with the mods' log lines
  mkdir(modDir, 0755);                 // the loader's directory exists; make ours on first use
  KivoStub_SetModDirectory(modDir);
  printf("mod directory %s\n", modDir);
  mkdir(configDir, 0755);
  KivoStub_SetConfigDirectory(configDir);
  // Read by the host BASS's BASS_Init: its output goes to this file.
  if (bassOutput != nullptr) setenv("SONARCH_BASS_OUTPUT", bassOutput, 1);
  printf("config directory %s\n", configDir);

  bool ok = true;
  std::vector<Mod> mods;
  std::vector<ModNode> nodes;
  for (int i = first; i < argc; ++i) {
    Mod mod{};
    ModNode node;
    if (LoadMod(argv[i], mod, node)) {
      mods.push_back(mod);
      nodes.push_back(std::move(node));
    } else {
      ok = false;
    }
  }

  ModOrder order = OrderMods(nodes);
  for (const ModRefusal& refusal : order.refused) {
    fprintf(stderr, "kivo-host: %s: not started: %s\n", nodes[refusal.mod].id.c_str(),
            refusal.reason.c_str());
    ok = false;
  }
  for (size_t i : order.order) {
    printf("start %s\n", nodes[i].id.c_str());
    if (mods[i].preLoad != nullptr) mods[i].preLoad();
  }

  for (size_t i = 0; i < KivoStub_CreatedCount(); ++i) {
    printf("registered \"%s\" at %p\n", KivoStub_CreatedName(i), KivoStub_CreatedObject(i));
  }

  if (BASS* bass = GetBassInterface()) {
    printf("client: BASS GetVersion 0x%08x\n", bass->GetVersion());
    printf("client: BASS ErrorGetCode %d\n", bass->ErrorGetCode());
  } else {
    printf("client: no \"BASS\" interface\n");
  }
  if (bassOutput != nullptr || bassCalls) {
    if (void* bass = LoadedBass(modDir)) {
      if (bassOutput != nullptr) RenderBassOutput(bass, bassOutput);
      if (bassCalls) PrintBassCalls(bass);
      dlclose(bass);
    }
  }
  return ok ? 0 : 1;
}
