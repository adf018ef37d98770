// The identity record and dependency list in the Kivo loader's format. The
// loader reads both in place, so their layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/export.h"

class SONARCH_EXPORT ModInfo {
public:
  // Copies the texts bounded to their fields (the identifier lower-cased)
  // and parses the version text into the four numbers.
  ModInfo(const char* id, const char* name, const char* version, const char* author);

  char id[48];
  char name[48];
  char version[24];
  char author[48];
  uint16_t major;
  uint16_t minor;
  uint16_t revision;
  uint16_t build;
};

static_assert(offsetof(ModInfo, id) == 0);
static_assert(offsetof(ModInfo, name) == 48);
static_assert(offsetof(ModInfo, version) == 96);
static_assert(offsetof(ModInfo, author) == 120);
static_assert(offsetof(ModInfo, major) == 168);
static_assert(offsetof(ModInfo, minor) == 170);
static_assert(offsetof(ModInfo, revision) == 172);
static_assert(offsetof(ModInfo, build) == 174);
static_assert(sizeof(ModInfo) == 176);

// One entry of a dependency list; the list ends with an entry of two empty
// texts (not null pointers).
struct ModDependency {
  const char* id;
  const char* version;
};

static_assert(sizeof(ModDependency) == 2 * sizeof(void*));
