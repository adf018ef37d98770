// The library's process-wide state that needs code to start, in the order it
// must start (one translation unit, so the order is the order of definition).
#include <dlfcn.h>

#include <new>
#include <string>

#include "kit/mod_info.h"
#include "shell/identity.h"
#include "shell/startup.h"

// Zero-initialised storage, filled by the constructor as the first step.
static ModInfo modinfoRecord(kModId, kModName, kModVersion, kModAuthor);

extern "C" {
SONARCH_EXPORT ModInfo* modinfo = &modinfoRecord;
}

namespace sonarch {
constinit const char* loaderProblem = nullptr;
} // namespace sonarch

namespace {

// The loader is resident before any mod loads, so this finds it rather than
// loading it; the handle stays open for the life of the process.
KivoInterface* FindLoader() {
  void* library = dlopen(kKivoLibrary, RTLD_NOW);
  if (library == nullptr) {
    sonarch::loaderProblem = "Cannot find the Kivo loader: libKivo.so is not loaded";
    return nullptr;
  }
  auto getInterface = reinterpret_cast<KivoGetInterfaceFn>(dlsym(library, "GetInterface"));
  if (getInterface == nullptr) {
    sonarch::loaderProblem = "The Kivo loader libKivo.so has no GetInterface";
    return nullptr;
  }
  auto* loader = static_cast<KivoInterface*>(getInterface("KivoInterface"));
  if (loader == nullptr) sonarch::loaderProblem = "The Kivo loader offers no \"KivoInterface\"";
  return loader;
}

} // namespace

extern "C" {
SONARCH_EXPORT KivoInterface* kivo = FindLoader();

// The path strings, built in place below and never destroyed: BASS keeps the
// pointer to loadSSLFrom's text that start-up gives it, and its threads may
// still read the text while the process exits. The exported names are
// aliases of storage that is hidden, like everything not marked for export.
alignas(std::string) unsigned char loadSSLFromStorage[sizeof(std::string)];
alignas(std::string) unsigned char loadFromStorage[sizeof(std::string)];
SONARCH_EXPORT extern std::string loadSSLFrom __attribute__((alias("loadSSLFromStorage")));
SONARCH_EXPORT extern std::string loadFrom __attribute__((alias("loadFromStorage")));
}

namespace {

struct BuildPaths {
  BuildPaths() {
    new (loadSSLFromStorage) std::string;
    new (loadFromStorage) std::string;
  }
} buildPaths;

} // namespace
