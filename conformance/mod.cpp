// The conformance mod: once the loader has started every mod (OnModLoad),
// runs every case of the suite against BASS on a thread of its own, so that
// the game's start is not held up. It logs one line per case and a summary,
// writes the same lines to SonarchConformance.txt in the loader's folder,
// and ends both with a line that says the run is complete.
#include <dlfcn.h>
#include <string.h>

#include <cstdio>
#include <string>
#include <thread>

#include "bass/bass.h"
#include "device_snapshot.h"
#include "fixtures.h"
#include "kit/config.h"
#include "kit/logger.h"
#include "kit/mod_info.h"
#include "kivo/kivo.h"
#include "report.h"
#include "suite.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.sonarch.conformance", "Sonarch Conformance", SONARCH_CONFORMANCE_VERSION,
             "Tavrix");

// Sonarch fills the BASS_ entries in its own start, so it must start first.
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;

// The whole run ends within this; the cases left then are SKIPs.
constexpr double kRunSeconds = 120;

// The line that ends a run that went through; the CTest waits for it.
constexpr const char* kCompleteLine = "The conformance run is complete.";

// The loader's folder: where the player put this mod and Sonarch.
std::string ModDirectory() {
  void* loader = dlopen(kKivoLibrary, RTLD_NOW | RTLD_NOLOAD);
  auto getInterface = loader != nullptr
                          ? reinterpret_cast<KivoGetInterfaceFn>(dlsym(loader, "GetInterface"))
                          : nullptr;
  auto* kivo = getInterface != nullptr ? static_cast<KivoInterface*>(getInterface("KivoInterface"))
                                       : nullptr;
  const char* dir = kivo != nullptr ? kivo->ModDirectory() : nullptr;
  std::string result = dir != nullptr ? dir : ".";
  if (loader != nullptr) dlclose(loader);
  return result;
}

// Each line goes to the log and to the report.
void Emit(conformance::Report& report, bool failed, const char* line) {
  if (failed)
    modLog.Error("%s", line);
  else
    modLog.Info("%s", line);
  report.Write(line);
}

void EmitCase(const char* line, bool failed, void* report) {
  Emit(*static_cast<conformance::Report*>(report), failed, line);
}

void Run(std::string dir, std::string only) {
  const std::string reportPath = dir + "/SonarchConformance.txt";
  conformance::Report report(reportPath);
  if (!report.Open())
    modLog.Warn("Cannot write %s (%s); the lines are in the log only", reportPath.c_str(),
                strerror(report.Error()));
  const conformance::DeviceSnapshot before = conformance::TakeSnapshot();

  char line[256];
  snprintf(line, sizeof line, "Sonarch conformance %s against BASS %08x%s%s",
           SONARCH_CONFORMANCE_VERSION, BASS_GetVersion(), only.empty() ? "" : ", only ",
           only.c_str());
  Emit(report, false, line);
  conformance::SetFixtureFolder((dir + "/SonarchConformance.files").c_str());
  conformance::Totals totals = conformance::RunAll(only.c_str(), kRunSeconds, EmitCase, &report);
  conformance::RemoveFixtures();

  // The game's device and every option as they were before the run; what
  // the game itself may change meanwhile is a note.
  const conformance::DeviceSnapshot after = conformance::TakeSnapshot();
  const std::string changed = conformance::Differences(before, after, false);
  const std::string live = conformance::Differences(before, after, true);
  conformance::Case left;
  left.Check(changed.empty(), "the game's device's rate, flags and volume and every option %s",
             changed.empty() ? "as they were" : changed.c_str());
  left.Note("whether the game's device is started, and its open handles, which the game may "
            "change itself meanwhile",
            "as they were", "%s", live.empty() ? "as they were" : live.c_str());
  const std::string text =
      conformance::Verdict("suite", "the_games_device_is_left_as_it_was", left, totals);
  Emit(report, left.Failed(), text.c_str());

  snprintf(line, sizeof line, "%d cases: %d passed, %d failed, %d noted, %d skipped", totals.cases,
           totals.passed, totals.failed, totals.noted, totals.skipped);
  Emit(report, totals.failed > 0, line);
  Emit(report, false, kCompleteLine);
  if (!report.Open()) return;
  if (report.Whole())
    modLog.Info("Report written to %s", reportPath.c_str());
  else
    modLog.Error("The report %s holds only its first %d lines (%s)%s; the log holds them all",
                 reportPath.c_str(), report.Lines(), strerror(report.Error()),
                 report.TornLine() ? ", and part of the next" : "");
}

// The suite's thread, joined when the loader unloads the mod or, should it
// never say so, when the process exits.
struct SuiteThread {
  std::thread thread;
  ~SuiteThread() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }
} suite;

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModPreLoad() { modLog.SetTag("SonarchConformance"); }

MOD_EXPORT void OnModLoad() {
  if (suite.thread.joinable()) return;
  if (BASS_GetVersion == nullptr) {
    modLog.Error("BASS is not there: is Sonarch installed beside this mod, and did it start?");
    return;
  }
  if (BASS_GetDevice() == DWORD(-1)) {
    modLog.Error("BASS is not started (error %d): see Sonarch's own lines in the log",
                 BASS_ErrorGetCode());
    return;
  }
  // "only" runs one topic ("positions") or one case ("positions.end_ends_the_data").
  Config config("SonarchConformance");
  config.Init();
  const char* only = config.inited ? config.GetString("only", "", "suite") : "";
  suite.thread = std::thread(Run, ModDirectory(), std::string(only != nullptr ? only : ""));
}

MOD_EXPORT void OnModUnload() { suite.Join(); }
