// kivo-host: does on this machine what the Kivo loader does in the game. With
// the stand-in loader resident, it loads every mod named on its command line,
// prints its identity record and dependency list, starts the mods in
// dependency order (OnModPreLoad), and prints each interface as it is
// registered with the loader. Then it acts as a client mod: it gets "BASS"
// from the loader, asks its version and makes a call that fails, and asks
// why. With --bass-calls it prints every call that reaches BASS as it
// returns. With --bass-output, the host BASS writes its output to a WAV
// file, with --bass-card it plays on the sound card, and kivo-host plays on
// until no channel plays, for at most --seconds (ten minutes unless given).
#include <dlfcn.h>
#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bass/bass_client.h"
#include "bass/bass_host.h"
#include "bass/bass_stub.h"
#include "call_trace.h"
#include "kit/mod_info.h"
#include "kivo_stub.h"
#include "library_needs.h"
#include "mod_life.h"
#include "mod_order.h"
#include "traced_bass.h"

namespace {

// How long kivo-host plays on at most when --seconds gives no bound: a
// looping sound would play for good.
constexpr int kDefaultSeconds = 600;

using GetModInfoFn = ModInfo* (*)();
using GetDepsListFn = const ModDependency* (*)();

struct Mod {
  const char* path;
  void* handle;
  ModEntries entries;
};

void PrintUsage(FILE* out) { fprintf(out, "usage: kivo-host [OPTION]... MOD.so...\n"); }

void PrintHelp() {
  PrintUsage(stdout);
  printf("Loads the mods as the Kivo loader does, starts them in dependency order and\n"
         "plays on while a channel of BASS plays.\n"
         "  --mod-dir DIR              the loader's directory (default: mods beside kivo-host)\n"
         "  --config-dir DIR           the NAME.ini files' directory (default: config beside it)\n"
         "  --bass-calls               print every call that reaches BASS as it returns\n"
         "  --bass-output FILE.wav     BASS plays into a WAV file, as fast as it renders\n"
         "  --bass-output-format FMT   its samples: f32 (32-bit float, the default) or s16\n"
         "  --bass-card                BASS plays on the sound card (SDL2)\n"
         "  --seconds N                play for at most N seconds (default %d, ten minutes)\n"
         "  --help                     print this help\n",
         kDefaultSeconds);
}

// The BASS that Sonarch installed and loaded, or null.
void* LoadedBass(const char* modDir) {
  std::string path = std::string(modDir) + "/sonarch.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) printf("bass: %s is not loaded\n", path.c_str());
  return library;
}

// What kivo-host hears of the calls that reach BASS, from every thread.
struct HeardCalls {
  std::mutex mutex;
  bool print = false; // --bass-calls
  size_t kept = 0;
  size_t unkept = 0;            // past the journal's bound
  bool sonarchStarting = false; // while Sonarch's OnModPreLoad runs
  bool initCalled = false;
  int initError = BASS_OK; // of Sonarch's own BASS_Init; the mods' calls change nothing
};
HeardCalls heard;

// Plays on as the game would: renders the host BASS's output into its file
// until no channel plays, at most `seconds` of it. As fast as it goes,
// but at the pace of the clock while a stream waits for data, so that a
// download has the time to arrive, and while a live stream plays, which
// its server sends in real time.
void RenderBassOutput(void* bass, const char* file, int seconds) {
  auto render = reinterpret_cast<decltype(&BassHost_Render)>(dlsym(bass, "BassHost_Render"));
  auto playing =
      reinterpret_cast<decltype(&BassHost_PlayingCount)>(dlsym(bass, "BassHost_PlayingCount"));
  auto stalled =
      reinterpret_cast<decltype(&BassHost_StalledCount)>(dlsym(bass, "BassHost_StalledCount"));
  auto live = reinterpret_cast<decltype(&BassHost_LiveCount)>(dlsym(bass, "BassHost_LiveCount"));
  if (render == nullptr || playing == nullptr || stalled == nullptr || live == nullptr) {
    printf("bass output: the loaded BASS does not play\n");
    return;
  }
  constexpr size_t kBlock = 441; // 10 ms at 44.1 kHz
  const size_t limit = size_t(seconds) * 44100 / kBlock;
  size_t frames = 0, blocks = 0;
  for (; playing() > 0 && blocks < limit; ++blocks) {
    if (stalled() > 0 || live() > 0) usleep(10000);
    frames += render(nullptr, kBlock);
  }
  if (blocks == limit && playing() > 0)
    printf("bass output %s: %zu frames rendered (cut at %d s)\n", file, frames, seconds);
  else
    printf("bass output %s: %zu frames rendered\n", file, frames);
}

// With the sound card, whose thread pulls the output in real time: waits
// until no channel plays, at most `seconds`.
void WaitWhileBassPlays(void* bass, int seconds) {
  auto playing =
      reinterpret_cast<decltype(&BassHost_PlayingCount)>(dlsym(bass, "BassHost_PlayingCount"));
  if (playing == nullptr) {
    printf("bass card: the loaded BASS does not play\n");
    return;
  }
  int waits = 0;
  for (; playing() > 0 && waits < seconds * 20; ++waits)
    usleep(50000);
  printf("bass card: played %.2f s\n", waits / 20.0);
}

// Sonarch starts BASS itself; kivo-host judges the card by that start alone.
constexpr const char* kSonarchId = "net.tavrix.sonarch";

void SetSonarchStarting(bool starting) {
  std::lock_guard lock(heard.mutex);
  heard.sonarchStarting = starting;
}

// While kivo-host traces, the mods get "BASS" through an object that tells
// their calls through it from those through the entries.
void* PrintRegistration(const char* name, void* object) {
  printf("registered \"%s\" at %p\n", name, object);
  if (heard.print && strcmp(name, "BASS") == 0)
    return TracedBassInterface(static_cast<BASS*>(object));
  return object;
}

ModLife life;

void TellInterfaceAdded(const char* name, void* object) { life.InterfaceAdded(name, object); }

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
  void* own = reinterpret_cast<void*>(getModInfo);
  mod = {path, handle, FindModEntries(handle, own)};
  // Entry points that the game's loader calls and kivo-host never does: a
  // mod that relies on them is told so, once, as it loads.
  const std::string uncalled = UncalledEntries(handle, own);
  if (!uncalled.empty())
    fprintf(stderr, "kivo-host: %.48s exports %s, which kivo-host does not call\n", info->id,
            uncalled.c_str());
  node.id.assign(info->id, strnlen(info->id, sizeof info->id));
  node.version = {{info->major, info->minor, info->revision, info->build}};

  printf("mod %s\n", node.id.c_str());
  printf("  name     %.48s\n", info->name);
  printf("  version  %.24s (%u.%u.%u.%u)\n", info->version, info->major, info->minor,
         info->revision, info->build);
  printf("  author   %.48s\n", info->author);
  const ModDependency* deps = getDepsList != nullptr ? getDepsList() : nullptr;
  for (; deps != nullptr && deps->id != nullptr && deps->id[0] != '\0'; ++deps) {
    const char* version = deps->version != nullptr ? deps->version : "";
    printf("  depends  %s %s\n", deps->id, version);
    node.dependencies.emplace_back(deps->id, version);
  }
  return true;
}

// The game's end: OnModUnload, the last started first; then BASS freed,
// which closes its output, and every library unloaded, the last loaded
// first.
void EndTheGame(ModLife& life, const std::vector<Mod>& mods, const char* modDir) {
  life.UnloadAll();
  std::string path = std::string(modDir) + "/sonarch.so";
  if (void* bass = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    if (auto free = reinterpret_cast<BOOL (*)()>(dlsym(bass, "BASS_Free"))) free();
    dlclose(bass);
  }
  for (auto mod = mods.rbegin(); mod != mods.rend(); ++mod)
    dlclose(mod->handle);
}

} // namespace

// Called by BASS's journal as each call returns (see bass_stub.h).
extern "C" __attribute__((visibility("default"))) void KivoHost_OnBassCall(const BassStubCall* call,
                                                                           bool kept) {
  std::lock_guard lock(heard.mutex);
  if (heard.sonarchStarting && !heard.initCalled && strcmp(call->name, "BASS_Init") == 0) {
    heard.initCalled = true;
    heard.initError = call->error;
  }
  ++(kept ? heard.kept : heard.unkept);
  if (!heard.print) return;
  if (!kept && heard.unkept == 1)
    printf("bass calls: the journal is full at %zu calls; it keeps no more\n", heard.kept);
  printf("bass call %s via %s\n", DescribeBassCall(*call).c_str(),
         TakeCallViaBass(call->index) ? "BASS" : "entry");
}

// The folder kivo-host lies in. The default directories sit beside it, so
// a build tree or an unpacked kit runs without flags wherever it is.
std::string OwnFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  return dirname(path);
}

// A whole number of seconds from 1 to a day.
bool ParseSeconds(const char* text, int& seconds) {
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 24 * 3600) return false;
  seconds = static_cast<int>(value);
  return true;
}

// Makes `dir` and the folders above it; false, with errno, when it cannot.
bool MakeDirectories(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1))
    if (mkdir(dir.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
  if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
  return false;
}

int main(int argc, char** argv) {
  const std::string defaultModDir = OwnFolder() + "/mods";
  const std::string defaultConfigDir = OwnFolder() + "/config";
  const char* modDir = defaultModDir.c_str();
  const char* configDir = defaultConfigDir.c_str();
  bool bassCalls = false;
  bool bassCard = false;
  const char* bassOutput = nullptr;
  const char* outputFormat = "f32";
  int seconds = kDefaultSeconds;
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
    } else if (strcmp(argv[first], "--bass-output-format") == 0 && first + 1 < argc &&
               (strcmp(argv[first + 1], "f32") == 0 || strcmp(argv[first + 1], "s16") == 0)) {
      outputFormat = argv[++first];
    } else if (strcmp(argv[first], "--bass-card") == 0) {
      bassCard = true;
    } else if (strcmp(argv[first], "--seconds") == 0 && first + 1 < argc &&
               ParseSeconds(argv[first + 1], seconds)) {
      ++first;
    } else if (strcmp(argv[first], "--help") == 0) {
      PrintHelp();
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
  heard.print = bassCalls;
  KivoStub_SetRegistrationListener(PrintRegistration);
  KivoStub_SetAddedListener(TellInterfaceAdded);
  // The loader's directories exist; make ours on first use.
  for (const char* dir : {modDir, configDir}) {
    if (!MakeDirectories(dir)) {
      fprintf(stderr, "kivo-host: cannot make the directory %s: %s\n", dir, strerror(errno));
      return 1;
    }
  }
  KivoStub_SetModDirectory(modDir);
  printf("mod directory %s\n", modDir);
  KivoStub_SetConfigDirectory(configDir);
  // Read by the host BASS's BASS_Init: its output goes to this file, or to
  // the sound card.
  if (bassOutput != nullptr) setenv("SONARCH_BASS_OUTPUT", bassOutput, 1);
  setenv("SONARCH_BASS_OUTPUT_FORMAT", outputFormat, 1);
  if (bassCard) setenv("SONARCH_BASS_CARD", "1", 1);
  printf("config directory %s\n", configDir);

  bool ok = true;
  std::vector<Mod> mods;
  std::vector<ModNode> nodes;
  // A mod linked with libSonarch64.so (or another mod) loads after it,
  // whatever the order given: the game's loader has loaded Sonarch first.
  std::vector<std::string> files(argv + first, argv + argc);
  std::vector<LibraryNeeds> needs(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    ReadLibraryNeeds(files[i].c_str(), needs[i]);
  for (size_t i : LoadOrder(files, needs)) {
    Mod mod{};
    ModNode node;
    if (LoadMod(argv[first + i], mod, node)) {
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
  for (size_t i : order.order)
    life.Add(mods[i].entries);
  for (size_t k = 0; k < order.order.size(); ++k) {
    const size_t i = order.order[k];
    printf("start %s\n", nodes[i].id.c_str());
    const bool sonarch = nodes[i].id == kSonarchId;
    if (sonarch) SetSonarchStarting(true);
    life.PreLoad(k);
    if (sonarch) SetSonarchStarting(false);
  }
  life.LoadAll();
  life.AllLoaded();

  if (BASS* bass = GetBassInterface()) {
    printf("client: BASS GetVersion 0x%08x\n", bass->GetVersion());
    // With the trace, a call that fails on purpose shows that ErrorGetCode
    // reaches BASS: handle 0 is no channel.
    if (heard.print) {
      bool played = bass->ChannelPlay(0, false);
      printf("client: BASS ChannelPlay of handle 0 %s, ErrorGetCode %s\n",
             played ? "succeeds" : "fails", DescribeBassError(bass->ErrorGetCode()).c_str());
    }
  } else {
    printf("client: no \"BASS\" interface\n");
  }
  {
    std::lock_guard lock(heard.mutex);
    if (bassCard && heard.initCalled && heard.initError != BASS_OK) {
      fprintf(stderr, "kivo-host: --bass-card: BASS_Init failed with %s, so nothing plays\n",
              DescribeBassError(heard.initError).c_str());
      bassCard = false;
      ok = false;
    }
  }
  void* bass = bassOutput != nullptr || bassCard ? LoadedBass(modDir) : nullptr;
  if (bass != nullptr) {
    if (bassOutput != nullptr)
      RenderBassOutput(bass, bassOutput, seconds);
    else
      WaitWhileBassPlays(bass, seconds);
    dlclose(bass);
  }
  EndTheGame(life, mods, modDir);
  std::lock_guard lock(heard.mutex);
  if (heard.print && heard.unkept > 0)
    printf("bass calls: %zu calls were not kept\n", heard.unkept);
  return ok ? 0 : 1;
}
