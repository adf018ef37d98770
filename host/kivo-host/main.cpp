// kivo-host: does on this machine what the Kivo loader does in the game. With
// the stand-in loader resident, it loads every mod named on its command line,
// prints its identity record and dependency list, and leads the mods through
// their life as the game's loader does (mod_life.h), printing each interface
// as it is registered with the loader. Once they are loaded, it asks "BASS"
// its version, as a client mod, and runs the game (game_run.h): the host
// BASS's output into a WAV file (--bass-output) or on the sound card
// (--bass-card), on the game's clock, for as long as asked. With
// --bass-calls it prints every call that reaches BASS as it returns, and
// every procedure of a mod that BASS calls, on the device's clock; with
// --bass-report it draws the run as a timeline (timeline_report.h).
#include <dlfcn.h>
#include <execinfo.h>
#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bass/bass_client.h"
#include "bass/bass_host.h"
#include "bass/bass_stub.h"
#include "call_trace.h"
#include "game_run.h"
#include "kit/mod_info.h"
#include "kivo_stub.h"
#include "library_needs.h"
#include "mod_life.h"
#include "mod_order.h"
#include "timeline_report.h"
#include "traced_bass.h"

namespace {

// Sonarch starts BASS itself; kivo-host judges the card by that start alone.
constexpr const char* kSonarchId = "net.tavrix.sonarch";
constexpr const char* kSonarchFile = "libSonarch64.so";

using GetModInfoFn = ModInfo* (*)();
using GetDepsListFn = const ModDependency* (*)();

void PrintUsage(FILE* out) { fprintf(out, "usage: kivo-host [OPTION]... MOD.so...\n"); }

void PrintHelp() {
  PrintUsage(stdout);
  printf("Loads the mods as the Kivo loader does, starts them in dependency order, and\n"
         "runs the game until no channel of BASS has played for %d s.\n"
         "  --mod-dir DIR              the loader's directory (default: mods beside kivo-host)\n"
         "  --config-dir DIR           the NAME.ini files' directory (default: config beside it)\n"
         "  --bass-calls               print every call that reaches BASS as it returns\n"
         "  --bass-output FILE.wav     BASS plays into a WAV file, at the wall clock's pace\n"
         "  --bass-output-format FMT   its samples: f32 (32-bit float, the default) or s16\n"
         "  --bass-card                BASS plays on the sound card (SDL2)\n"
         "  --fast                     render as fast as it goes, not at the clock's pace\n"
         "  --bass-report FILE.html    draw the run as a timeline: output, channels, calls\n"
         "  --seconds N                run the game for N seconds, whatever plays\n"
         "                             (without it, at most %d s)\n"
         "  --help                     print this help\n",
         kIdleSeconds, kLongestRun);
}

// The BASS that Sonarch installed and loaded, or null.
void* LoadedBass(const char* modDir) {
  std::string path = std::string(modDir) + "/sonarch.so";
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// What kivo-host hears of the calls that reach BASS, from every thread.
struct HeardCalls {
  std::mutex mutex;
  bool print = false; // --bass-calls
  size_t kept = 0;
  size_t unkept = 0;            // past the journal's bound
  bool sonarchStarting = false; // while Sonarch's OnModPreLoad runs
  bool initCalled = false;
  int initError = BASS_OK;      // of Sonarch's own BASS_Init; the mods' calls change nothing
  Timeline* timeline = nullptr; // --bass-report
  struct Procedure {
    bool seen = false;
    size_t calls = 0;  // since its last line
    uint64_t told = 0; // the clock at its last line
  };
  std::map<std::pair<std::string, uint32_t>, Procedure> procedures; // by kind and handle
};
HeardCalls heard;

// The mods by the address where each lies, to tell which one made a call.
std::vector<std::pair<void*, std::string>> modBases;

// The mod whose code is nearest to the call on the calling thread's stack:
// a mod calls through Sonarch's "BASS" or straight into BASS, from its own
// code or from a procedure of its own that BASS calls. Sonarch itself
// counts only when no other mod is on the stack.
std::string CallingMod() {
  void* frames[48];
  const int count = backtrace(frames, 48);
  std::string sonarch;
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (dladdr(frames[i], &info) == 0) continue;
    for (const auto& [base, id] : modBases) {
      if (info.dli_fbase != base) continue;
      if (id != kSonarchId) return id;
      sonarch = id;
    }
  }
  return sonarch;
}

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

// A mod that links libSonarch64.so fails to load when Sonarch is not among
// the mods named: the dynamic linker's reason does not say what to do.
void HintAtSonarch(const std::vector<std::string>& files, const std::vector<LibraryNeeds>& needs,
                   size_t failed) {
  const auto& needed = needs[failed].needed;
  if (std::find(needed.begin(), needed.end(), kSonarchFile) == needed.end()) return;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const size_t slash = file.rfind('/');
    if (needs[i].soname == kSonarchFile || file.compare(slash == std::string::npos ? 0 : slash + 1,
                                                        std::string::npos, kSonarchFile) == 0)
      return;
  }
  fprintf(stderr,
          "kivo-host: %s links %s: name Sonarch's %s among the mods too, as in kivo-host "
          "path/to/%s %s\n",
          files[failed].c_str(), kSonarchFile, kSonarchFile, kSonarchFile, files[failed].c_str());
}

// Loads one mod and reads its records as the loader does; false, with a
// one-line reason, when the file is missing or is no mod.
bool LoadMod(const char* path, ModEntries& entries, ModNode& node) {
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
  entries = FindModEntries(handle, own);
  if (Dl_info where{}; dladdr(own, &where) != 0)
    modBases.emplace_back(where.dli_fbase,
                          std::string(info->id, strnlen(info->id, sizeof info->id)));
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
// which closes its output. The libraries are unloaded as the process ends,
// their destructors run then: what a mod keeps for the process (the kit's
// ConfigEntry, a thread that outlives OnModUnload) stays valid till then.
void EndTheGame(ModLife& life, const char* modDir) {
  life.UnloadAll();
  std::string path = std::string(modDir) + "/sonarch.so";
  if (void* bass = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    if (auto free = reinterpret_cast<BOOL (*)()>(dlsym(bass, "BASS_Free"))) free();
    dlclose(bass);
  }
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
  const bool viaBass = TakeCallViaBass(call->index);
  if (!heard.print && heard.timeline == nullptr) return;
  const std::string text = DescribeBassCall(*call) + " via " + (viaBass ? "BASS" : "entry") + " " +
                           DescribeTime(call->frames, call->rate);
  if (heard.timeline != nullptr)
    heard.timeline->Call(*call, text, Timeline::MakesChannel(call->name) ? CallingMod() : "");
  if (!heard.print) return;
  if (!kept && heard.unkept == 1)
    printf("bass calls: the journal is full at %zu calls; it keeps no more\n", heard.kept);
  printf("bass call %s\n", text.c_str());
}

// Called by BASS as it calls a mod's procedure (see bass_stub.h).
extern "C" __attribute__((visibility("default"))) void
KivoHost_OnBassCallback(const BassStubCallback* callback) {
  std::lock_guard lock(heard.mutex);
  if (!heard.print && heard.timeline == nullptr) return;
  const std::string text = DescribeBassCallback(*callback);
  if (heard.timeline != nullptr) heard.timeline->Callback(*callback, text);
  if (!heard.print) return;
  // A DSP or a stream's procedure runs at every block: the trace tells its
  // first call, then a line a second with the calls since.
  if (strcmp(callback->kind, "sync") != 0) {
    HeardCalls::Procedure& heardOf = heard.procedures[{callback->kind, callback->handle}];
    const char* since = "its first call";
    std::string calls;
    if (heardOf.seen) {
      ++heardOf.calls;
      if (callback->frames < heardOf.told + callback->rate) return;
      calls = std::to_string(heardOf.calls) + " calls since the line before";
      since = calls.c_str();
    }
    printf("bass %s %s (%s)\n", text.c_str(),
           DescribeTime(callback->frames, callback->rate).c_str(), since);
    heardOf = {true, 0, callback->frames};
    return;
  }
  printf("bass %s %s\n", text.c_str(), DescribeTime(callback->frames, callback->rate).c_str());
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
  const char* report = nullptr;
  RunOptions run;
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
    } else if (strcmp(argv[first], "--fast") == 0) {
      run.fast = true;
    } else if (strcmp(argv[first], "--bass-report") == 0 && first + 1 < argc) {
      report = argv[++first];
    } else if (strcmp(argv[first], "--seconds") == 0 && first + 1 < argc &&
               ParseSeconds(argv[first + 1], run.seconds)) {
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
  CatchEndSignals();
  heard.print = bassCalls;
  Timeline timeline;
  if (report != nullptr) heard.timeline = &timeline;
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
  std::vector<ModEntries> mods;
  std::vector<ModNode> nodes;
  // A mod linked with libSonarch64.so (or another mod) loads after it,
  // whatever the order given: the game's loader has loaded Sonarch first.
  std::vector<std::string> files(argv + first, argv + argc);
  std::vector<LibraryNeeds> needs(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    ReadLibraryNeeds(files[i].c_str(), needs[i]);
  for (size_t i : LoadOrder(files, needs)) {
    ModEntries entries;
    ModNode node;
    if (LoadMod(argv[first + i], entries, node)) {
      mods.push_back(entries);
      nodes.push_back(std::move(node));
    } else {
      HintAtSonarch(files, needs, i);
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
    life.Add(mods[i]);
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
      // Without a card the host BASS has said why, in a line of its own.
      if (heard.initError != BASS_ERROR_DRIVER)
        fprintf(stderr, "kivo-host: --bass-card: BASS_Init failed with %s, so nothing plays\n",
                DescribeBassError(heard.initError).c_str());
      bassCard = false;
      ok = false;
    }
  }
  run.card = bassCard;
  run.output = bassOutput;
  run.timeline = heard.timeline;
  void* bass = LoadedBass(modDir);
  RunTheGame(bass, run);
  if (bass != nullptr) dlclose(bass);
  EndTheGame(life, modDir);
  std::lock_guard lock(heard.mutex);
  if (heard.print && heard.unkept > 0)
    printf("bass calls: %zu calls were not kept\n", heard.unkept);
  if (report != nullptr) {
    heard.timeline = nullptr;
    const std::string title =
        "kivo-host: " + files.front() +
        (files.size() > 1 ? " and " + std::to_string(files.size() - 1) + " more" : "");
    if (timeline.Write(report, title)) {
      printf("bass report %s\n", report);
    } else {
      fprintf(stderr, "kivo-host: cannot write the report %s: %s\n", report, strerror(errno));
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
