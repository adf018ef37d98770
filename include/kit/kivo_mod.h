/* What the Kivo loader reads of a mod, in C and C++ alike: the identity
 * record and the dependency list, which it reads in place (so their layout
 * is fixed), and the entry points that it finds by their plain names.
 * A C mod fills a ModInfo record itself; a C++ mod builds one with
 * the constructor of kit/mod_info.h, whose ModInfo is this record. */
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define KIVO_MOD_STATIC_ASSERT static_assert
#else
#include <stddef.h>
#include <stdint.h>
#define KIVO_MOD_STATIC_ASSERT _Static_assert
#endif

/* The identity record's fields: each text ends within its field; the
 * version is also four numbers, the first the most significant. */
struct ModInfoFields {
  char id[48]; /* lower case, such as "net.tavrix.sonarch" */
  char name[48];
  char version[24];
  char author[48];
  uint16_t major;
  uint16_t minor;
  uint16_t revision;
  uint16_t build;
};

KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, id) == 0, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, name) == 48, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, version) == 96, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, author) == 120, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, major) == 168, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, minor) == 170, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, revision) == 172, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(offsetof(struct ModInfoFields, build) == 174, "the loader's layout");
KIVO_MOD_STATIC_ASSERT(sizeof(struct ModInfoFields) == 176, "the loader's layout");

/* One entry of a dependency list: the mod needed, at this version or a
 * later one ("" takes any). The list ends with an entry of two empty
 * texts (not null pointers). */
struct ModDependency {
  const char* id;
  const char* version;
};

KIVO_MOD_STATIC_ASSERT(sizeof(struct ModDependency) == 2 * sizeof(void*), "the loader's layout");

#undef KIVO_MOD_STATIC_ASSERT

#ifdef __cplusplus
class ModInfo;
extern "C" {
#else
typedef struct ModInfoFields ModInfo;
typedef struct ModDependency ModDependency;
#endif

/* The entry points that a mod defines, exported whatever the visibility it
 * is built with. The loader calls the first two, in either order, to read
 * the records, whose addresses must stay valid; then, once every mod it
 * depends on has started, OnModPreLoad. */
#define KIVO_MOD_ENTRY __attribute__((visibility("default")))
KIVO_MOD_ENTRY ModInfo* __GetModInfo(void);
KIVO_MOD_ENTRY const ModDependency* __GetDepsList(void);
KIVO_MOD_ENTRY void OnModPreLoad(void);

/* The later entry points, which a mod defines only when it needs them.
 * Once every mod's OnModPreLoad has returned, the loader calls every
 * OnModLoad, in the same order, then every OnAllModsLoaded. Whenever a
 * mod registers an interface, every mod started before (whose OnModPreLoad
 * has returned) is told with OnInterfaceAdded. At the end, OnModUnload runs
 * in the reverse order. */
KIVO_MOD_ENTRY void OnModLoad(void);
KIVO_MOD_ENTRY void OnAllModsLoaded(void);
KIVO_MOD_ENTRY void OnInterfaceAdded(const char* name, void* object);
KIVO_MOD_ENTRY void OnModUnload(void);

#ifdef __cplusplus
}
#endif
