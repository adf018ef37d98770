// The start-up state that other mods may read, and the entry point that the
// loader calls once after loading the library.
#pragma once

#include <cstdint>
#include <string>

#include "kit/export.h"
#include "kivo/kivo.h"

extern "C" {
// The loader interface, found while the library is loaded; null when the
// loader could not be reached (see sonarch::loaderProblem).
extern SONARCH_EXPORT KivoInterface* kivo;
// Where the loader says the game library libGTASA.so is.
extern SONARCH_EXPORT uintptr_t pGTASA;
// Full paths of the installed BASS library and SSL add-on; empty until
// OnModPreLoad, and never destroyed.
extern SONARCH_EXPORT std::string loadFrom;
extern SONARCH_EXPORT std::string loadSSLFrom;

SONARCH_EXPORT void OnModPreLoad();
}

namespace sonarch {

// Why `kivo` is null, as the line that OnModPreLoad logs; null otherwise.
extern const char* loaderProblem;

} // namespace sonarch
