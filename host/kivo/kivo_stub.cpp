// Stand-in for the Kivo mod loader's library, libKivo.so: its two exported
// functions, its loader interface, and records of what mods asked of it.
// Its configuration service is in kivo_config.cpp.
#include "kivo_stub.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "kivo/kivo.h"
#include "kivo_config.h"

namespace {

// One entry per CreateInterface call, in call order. Repeated names are all kept: GetInterface
// searches from the back, while the KivoStub_Created functions index from the front. The object is
// only pointed to, so clearing the list frees none.
struct Registration {
  std::string name;
  void* object;
};

std::string modDirectory;
bool haveModDirectory = false;
bool hideLoaderInterface = false;
std::string hiddenSymbol;
std::vector<Registration> created;
std::atomic<size_t> ticks{0};
KivoStubRegistrationListener registrationListener = nullptr;
KivoStubAddedListener addedListener = nullptr;

struct LoaderRecord {
  std::string argument;
  KivoStubLoaderCall call;
};
// A deque keeps each record's text where it is while others are added.
std::deque<LoaderRecord> loaderCalls;

// The argument is copied into the record before its pointer is taken, so the caller's text may go
// away afterwards. The operation is kept as a bare pointer and must outlive the record; the
// callers here pass string literals.
void NoteLoaderCall(const char* operation, const char* argument) {
  LoaderRecord& r = loaderCalls.emplace_back();
  r.argument = argument != nullptr ? argument : "";
  r.call = {operation, r.argument.c_str(), KivoStub_Tick()};
}

class Loader final : public KivoInterface {
public:
  uintptr_t LookupLibrary(const char* library) override {
    NoteLoaderCall("LookupLibrary", library);
    struct Search {
      const char* name;
      uintptr_t base;
    } search{library, 0};
    // Compares the part after the last '/', so "/opt/x/libA.so" matches "libA.so" but not "libA".
    // Returning 1 ends the walk at the first match; without one, base stays 0.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          auto* s = static_cast<Search*>(data);
          const char* slash = strrchr(info->dlpi_name, '/');
          const char* file = slash != nullptr ? slash + 1 : info->dlpi_name;
          if (strcmp(file, s->name) != 0) return 0;
          s->base = info->dlpi_addr;
          return 1;
        },
        &search);
    return search.base;
  }

  uintptr_t LookupSymbol(void* handle, const char* symbol) override {
    NoteLoaderCall("LookupSymbol", symbol);
    // The look-up is recorded even when it is then hidden. Without the empty check, a null symbol
    // would be compared while nothing is hidden.
    if (!hiddenSymbol.empty() && hiddenSymbol == symbol) return 0;
    return reinterpret_cast<uintptr_t>(dlsym(handle, symbol));
  }

  const char* ModDirectory() override {
    NoteLoaderCall("ModDirectory", "");
    // Null means that no directory was set, which differs from one set to "".
    return haveModDirectory ? modDirectory.c_str() : nullptr;
  }
};

// Reached only through GetInterface, which a test variant leaves out.
[[maybe_unused]] Loader loader;

} // namespace

extern "C" {

// The tests build variants of this library that lack one of the two.
#ifndef KIVO_STUB_WITHOUT_GET_INTERFACE
__attribute__((visibility("default"))) void* GetInterface(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::string(name) == "KivoInterface") return hideLoaderInterface ? nullptr : &loader;
  if (std::string(name) == "KivoConfig") return KivoStubConfigService();
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (it->name == name) return it->object;
  }
  return nullptr;
}
#endif

#ifndef KIVO_STUB_WITHOUT_CREATE_INTERFACE
__attribute__((visibility("default"))) void CreateInterface(const char* name, void* object) {
  NoteLoaderCall("CreateInterface", name);
  Registration registration{name != nullptr ? name : "", object};
  if (registrationListener != nullptr)
    registration.object = registrationListener(registration.name.c_str(), object);
  created.push_back(registration);
  // Told once GetInterface finds it; the listener may register more.
  if (addedListener != nullptr) addedListener(registration.name.c_str(), registration.object);
}
#endif

__attribute__((visibility("default"))) void KivoStub_SetModDirectory(const char* directory) {
  haveModDirectory = directory != nullptr;
  modDirectory = haveModDirectory ? directory : "";
}

__attribute__((visibility("default"))) void KivoStub_HideLoaderInterface(bool hide) {
  hideLoaderInterface = hide;
}

__attribute__((visibility("default"))) void KivoStub_HideSymbol(const char* symbol) {
  hiddenSymbol = symbol != nullptr ? symbol : "";
}

// Clears what was recorded, not what was set up: the mod directory, hidden names, listener and
// tick count stay.
__attribute__((visibility("default"))) void KivoStub_Reset() {
  created.clear();
  loaderCalls.clear();
  KivoStubForgetConfigCalls();
}

__attribute__((visibility("default"))) void
KivoStub_SetRegistrationListener(KivoStubRegistrationListener listener) {
  registrationListener = listener;
}

__attribute__((visibility("default"))) void
KivoStub_SetAddedListener(KivoStubAddedListener listener) {
  addedListener = listener;
}

__attribute__((visibility("default"))) size_t KivoStub_CreatedCount() { return created.size(); }

// The text belongs to the list entry: use it before the next CreateInterface or reset, as growth
// of the vector can move it.
__attribute__((visibility("default"))) const char* KivoStub_CreatedName(size_t index) {
  return index < created.size() ? created[index].name.c_str() : nullptr;
}

__attribute__((visibility("default"))) void* KivoStub_CreatedObject(size_t index) {
  return index < created.size() ? created[index].object : nullptr;
}

// The look-ups among the loader calls.
__attribute__((visibility("default"))) size_t KivoStub_LookupCount() {
  size_t count = 0;
  for (const LoaderRecord& r : loaderCalls)
    count += strcmp(r.call.operation, "LookupSymbol") == 0;
  return count;
}

__attribute__((visibility("default"))) const char* KivoStub_LookupName(size_t index) {
  for (const LoaderRecord& r : loaderCalls) {
    // The index drops only on look-ups, because && skips the decrement for other calls. With
    // ModDirectory, LookupSymbol "a", LookupSymbol "b", index 1 passes "a", falls to 0 and returns
    // "b".
    if (strcmp(r.call.operation, "LookupSymbol") == 0 && index-- == 0) return r.call.argument;
  }
  return nullptr;
}

// The first tick is 1. Callers outside share the counter with the loader records, so their ticks
// can be ordered against those calls.
__attribute__((visibility("default"))) size_t KivoStub_Tick() { return ++ticks; }

__attribute__((visibility("default"))) size_t KivoStub_LoaderCallCount() {
  return loaderCalls.size();
}

// The pointer stays valid while further calls are recorded, until KivoStub_Reset.
__attribute__((visibility("default"))) const KivoStubLoaderCall* KivoStub_LoaderCall(size_t index) {
  return index < loaderCalls.size() ? &loaderCalls[index].call : nullptr;
}
}
