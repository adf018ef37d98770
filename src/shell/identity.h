// What this library declares about itself to the loader.
#pragma once

#include "kit/mod_info.h"

inline constexpr const char* kModId = "net.tavrix.sonarch";
inline constexpr const char* kModName = "Sonarch";
inline constexpr const char* kModVersion = "1.1";
inline constexpr const char* kModAuthor = "Tavrix";

extern "C" {
extern SONARCH_EXPORT ModInfo* modinfo;
SONARCH_EXPORT ModInfo* __GetModInfo();
SONARCH_EXPORT const ModDependency* __GetDepsList();
}
