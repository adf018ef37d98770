// The identity record, with the constructor that fills it, and the
// dependency list in the Kivo loader's format (kit/kivo_mod.h, which C mods
// include alone).
#pragma once

#include "kit/export.h"
#include "kit/kivo_mod.h"

class SONARCH_EXPORT ModInfo : public ModInfoFields {
public:
  // Copies the texts bounded to their fields (the identifier lower-cased)
  // and parses the version text into the four numbers.
  ModInfo(const char* id, const char* name, const char* version, const char* author);
};

static_assert(sizeof(ModInfo) == sizeof(ModInfoFields) && sizeof(ModInfo) == 176);
static_assert(offsetof(ModInfo, author) == 120 && offsetof(ModInfo, build) == 174);
