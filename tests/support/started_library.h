// A fresh copy of the library started as the loader starts it, with the
// stand-in loader resident.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "fresh_library.h"
#include "kivo_stub.h"

// Starts `library` in a new `mods` directory; with `output`, the host BASS
// writes what it plays there, rendered only on demand. False when `mods`
// cannot be made.
inline bool StartInLoader(const FreshLibrary& library, const std::string& output = "") {
  if (mkdir(library.mods().c_str(), 0755) != 0) return false;
  if (!output.empty()) setenv("SONARCH_BASS_OUTPUT", output.c_str(), 1);
  KivoStub_Reset();
  KivoStub_SetModDirectory(library.mods().c_str());
  library.PreLoad();
  if (!output.empty()) unsetenv("SONARCH_BASS_OUTPUT");
  return true;
}
