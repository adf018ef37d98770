#include "mod_life.h"

#include <dlfcn.h>

namespace {

// `name` as the mod with `ownSymbol` exports it itself, or null.
void* OwnEntry(void* handle, void* ownSymbol, const char* name) {
  Dl_info own{}, found{};
  void* entry = dlsym(handle, name);
  if (entry == nullptr || dladdr(ownSymbol, &own) == 0 || dladdr(entry, &found) == 0 ||
      found.dli_fbase != own.dli_fbase)
    return nullptr;
  return entry;
}

template <class F> void Find(F& slot, void* handle, void* ownSymbol, const char* name) {
  slot = reinterpret_cast<F>(OwnEntry(handle, ownSymbol, name));
}

} // namespace

ModEntries FindModEntries(void* handle, void* ownSymbol) {
  ModEntries e;
  Find(e.preLoad, handle, ownSymbol, "OnModPreLoad");
  Find(e.load, handle, ownSymbol, "OnModLoad");
  Find(e.allLoaded, handle, ownSymbol, "OnAllModsLoaded");
  Find(e.interfaceAdded, handle, ownSymbol, "OnInterfaceAdded");
  Find(e.unload, handle, ownSymbol, "OnModUnload");
  return e;
}

std::string UncalledEntries(void* handle, void* ownSymbol) {
  static const char* const kUncalled[] = {"OnGameCrash"};
  std::string names;
  for (const char* name : kUncalled)
    if (OwnEntry(handle, ownSymbol, name) != nullptr)
      names += names.empty() ? name : std::string(", ") + name;
  return names;
}

void ModLife::PreLoad(size_t i) {
  if (mods_[i].entries.preLoad != nullptr) mods_[i].entries.preLoad();
  std::lock_guard lock(mutex_);
  mods_[i].started = true;
}

void ModLife::LoadAll() {
  for (const Mod& mod : mods_)
    if (mod.started && mod.entries.load != nullptr) mod.entries.load();
}

void ModLife::AllLoaded() {
  for (const Mod& mod : mods_)
    if (mod.started && mod.entries.allLoaded != nullptr) mod.entries.allLoaded();
}

void ModLife::InterfaceAdded(const char* name, void* object) {
  std::vector<void (*)(const char*, void*)> told;
  {
    std::lock_guard lock(mutex_);
    for (const Mod& mod : mods_)
      if (mod.started && mod.entries.interfaceAdded != nullptr)
        told.push_back(mod.entries.interfaceAdded);
  }
  // Called unlocked: a mod told may register an interface of its own.
  for (auto tell : told)
    tell(name, object);
}

void ModLife::UnloadAll() {
  for (auto mod = mods_.rbegin(); mod != mods_.rend(); ++mod) {
    {
      std::lock_guard lock(mutex_);
      if (!mod->started) continue;
      mod->started = false; // told of no registration from here on
    }
    if (mod->entries.unload != nullptr) mod->entries.unload();
  }
}
