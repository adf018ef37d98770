// A mod's life as the game's loader leads it: every mod's OnModPreLoad in
// start order, then every OnModLoad in the same order, then every
// OnAllModsLoaded; OnInterfaceAdded on each started mod whenever an
// interface is registered after it started; at the end OnModUnload in the
// reverse order.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// The loader's entry points that a mod itself exports (null where it has
// none: dlsym would find a dependency's).
struct ModEntries {
  void (*preLoad)() = nullptr;
  void (*load)() = nullptr;
  void (*allLoaded)() = nullptr;
  void (*interfaceAdded)(const char* name, void* object) = nullptr;
  void (*unload)() = nullptr;
};

// The entries of the mod opened as `handle`; `ownSymbol` is one of its own
// symbols, which tells its entries from those of its dependencies.
ModEntries FindModEntries(void* handle, void* ownSymbol);

// The game's entry points that the mod exports and kivo-host never calls,
// as "OnGameCrash"; empty when none.
std::string UncalledEntries(void* handle, void* ownSymbol);

class ModLife {
public:
  // The mods in start order.
  void Add(const ModEntries& entries) { mods_.push_back({entries, false}); }
  size_t Count() const { return mods_.size(); }

  // Mod i's OnModPreLoad; it counts as started from its return.
  void PreLoad(size_t i);
  void LoadAll();
  void AllLoaded();
  // Tells every started mod that exports OnInterfaceAdded; from any thread.
  void InterfaceAdded(const char* name, void* object);
  // OnModUnload of every started mod, the last started first.
  void UnloadAll();

private:
  struct Mod {
    ModEntries entries;
    bool started;
  };
  std::vector<Mod> mods_;
  std::mutex mutex_; // `started`, against registrations from the mods' threads
};
