// For mods that use BASS through Sonarch: the "BASS" interface, the BASS
// types, and how to get the interface from the Kivo loader.
//
//   BASS* bass = GetBassInterface();
//   if (bass != nullptr) bass->ChannelPlay(bass->StreamCreateFile(false, path, 0, 0, 0), false);
//
// Sonarch registers the interface during its own OnModPreLoad, once BASS has
// started; declare a dependency on "net.tavrix.sonarch" so that the loader
// starts Sonarch first.
#pragma once

#include <dlfcn.h>

#include "bass/bass_interface.h"
#include "bass/bass_types.h"
#include "kivo/kivo.h"

// The "BASS" interface registered with the loader, or null when the loader or
// the interface is not there (Sonarch missing, or BASS failed to start).
inline BASS* GetBassInterface() {
  // Only a loader that is already resident: never load one from disk here.
  void* loader = dlopen(kKivoLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (loader == nullptr) return nullptr;
  auto getInterface = reinterpret_cast<KivoGetInterfaceFn>(dlsym(loader, "GetInterface"));
  BASS* bass = getInterface != nullptr ? static_cast<BASS*>(getInterface("BASS")) : nullptr;
  dlclose(loader); // drops only the reference taken above; the loader stays
  return bass;
}
