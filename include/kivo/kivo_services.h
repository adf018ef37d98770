/* The loader's services by name, in C and C++, only while the loader is
 * loaded (never loaded from disk here): the interfaces registered with it,
 * registering one, and its mod directory. Header only; kit/c_kit.h
 * includes it. */
#pragma once

#include <dlfcn.h>
#include <stdbool.h>
#include <stddef.h>

#include "kivo/kivo.h"

/* The interface registered under `name` ("BASS", "KivoInterface",
 * "KivoConfig" or another mod's), or null. */
static inline void* Kivo_GetInterface(const char* name) {
  void* loader = dlopen(KIVO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (loader == NULL) return NULL;
  KivoGetInterfaceFn getInterface;
  *(void**)&getInterface = dlsym(loader, "GetInterface"); /* POSIX's way to a function */
  void* object = getInterface != NULL ? getInterface(name) : NULL;
  dlclose(loader); /* drops only the reference taken above */
  return object;
}

/* Offers `object` to the other mods under `name`; false without a loader. */
static inline bool Kivo_CreateInterface(const char* name, void* object) {
  void* loader = dlopen(KIVO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (loader == NULL) return false;
  KivoCreateInterfaceFn createInterface;
  *(void**)&createInterface = dlsym(loader, "CreateInterface");
  if (createInterface != NULL) createInterface(name, object);
  dlclose(loader);
  return createInterface != NULL;
}

/* The directory the loader keeps its mods in, without trailing separator,
 * or null without a loader. */
static inline const char* Kivo_ModDirectory(void) {
  KivoInterface* kivo = (KivoInterface*)Kivo_GetInterface("KivoInterface");
#ifdef __cplusplus
  return kivo != NULL ? kivo->ModDirectory() : NULL;
#else
  return kivo != NULL ? kivo->ops->ModDirectory(kivo) : NULL;
#endif
}
