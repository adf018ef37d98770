// The conformance mod: once Sonarch has started BASS, runs every case of the
// suite against it, logs one line per case and a summary, and writes the
// same lines to SonarchConformance.txt in the loader's folder.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "bass/bass.h"
#include "fixtures.h"
#include "kit/logger.h"
#include "kit/mod_info.h"
#include "kivo/kivo.h"
#include "suite.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.sonarch.conformance", "Sonarch Conformance", SONARCH_CONFORMANCE_VERSION,
             "Tavrix");

// Sonarch fills the BASS_ entries in its own start, so it must start first.
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;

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
void Emit(FILE* report, bool ok, const char* line) {
  if (ok)
    modLog.Info("%s", line);
  else
    modLog.Error("%s", line);
  if (report == nullptr) return;
  // Line by line, so that a case that ends the game leaves the lines before it.
  fprintf(report, "%s\n", line);
  fflush(report);
}

void EmitCase(const char* line, bool passed, void* report) {
  Emit(static_cast<FILE*>(report), passed, line);
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }

MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModPreLoad() {
  modLog.SetTag("SonarchConformance");
  if (BASS_GetVersion == nullptr) {
    modLog.Error("BASS is not there: is Sonarch installed beside this mod, and did it start?");
    return;
  }
  if (BASS_GetDevice() == DWORD(-1)) {
    modLog.Error("BASS is not started (error %d): see Sonarch's own lines in the log",
                 BASS_ErrorGetCode());
    return;
  }
  const std::string dir = ModDirectory();
  const std::string reportPath = dir + "/SonarchConformance.txt";
  FILE* report = fopen(reportPath.c_str(), "w");
  if (report == nullptr)
    modLog.Warn("Cannot write %s; the lines are in the log only", reportPath.c_str());

  char header[128];
  snprintf(header, sizeof header, "Sonarch conformance %s against BASS %08x",
           SONARCH_CONFORMANCE_VERSION, BASS_GetVersion());
  Emit(report, true, header);
  conformance::SetFixtureFolder((dir + "/SonarchConformance.files").c_str());
  const conformance::Totals totals = conformance::RunAll(EmitCase, report);
  conformance::RemoveFixtures();

  char summary[128];
  snprintf(summary, sizeof summary, "%d cases: %d passed, %d failed", totals.cases,
           totals.cases - totals.failed, totals.failed);
  Emit(report, totals.failed == 0, summary);
  if (report != nullptr) {
    fclose(report);
    modLog.Info("Report written to %s", reportPath.c_str());
  }
}
