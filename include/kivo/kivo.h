/* The Kivo mod loader as mods call it, in C and C++: the loader library's
 * two exported functions and the operations of its two interfaces, in the
 * order in which they stand in the loader's tables. C++ sees the interfaces
 * as classes; C sees each as an object whose first word points at that
 * table, called as iface->ops->ModDirectory(iface). */
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#define KIVO_LIBRARY "libKivo.so"

#ifdef __cplusplus
inline constexpr const char* kKivoLibrary = KIVO_LIBRARY;

// "KivoInterface": the loader itself.
class KivoInterface {
public:
  // Address of a library the process has loaded, by file name.
  virtual uintptr_t LookupLibrary(const char* library) = 0;
  // Address of `symbol` in a library opened with dlopen.
  virtual uintptr_t LookupSymbol(void* handle, const char* symbol) = 0;
  // The directory the loader keeps its mods in, without trailing separator.
  virtual const char* ModDirectory() = 0;
};

// "KivoConfig": named configurations of section/key/value texts.
class KivoConfig {
public:
  virtual void* CreateStore() = 0;
  virtual bool LoadStore(void* store, const char* name) = 0;
  virtual bool SaveStore(void* store, const char* name) = 0;
  // The stored text, "" when missing.
  virtual const char* ReadValue(void* store, const char* section, const char* key) = 0;
  virtual void WriteValue(void* store, const char* section, const char* key, const char* value) = 0;
};
#else
typedef struct KivoInterface KivoInterface;
typedef struct KivoConfig KivoConfig;

/* The operations of "KivoInterface", as above. */
struct KivoInterfaceOps {
  uintptr_t (*LookupLibrary)(KivoInterface* self, const char* library);
  uintptr_t (*LookupSymbol)(KivoInterface* self, void* handle, const char* symbol);
  const char* (*ModDirectory)(KivoInterface* self);
};
struct KivoInterface {
  const struct KivoInterfaceOps* ops;
};

/* The operations of "KivoConfig", as above. */
struct KivoConfigOps {
  void* (*CreateStore)(KivoConfig* self);
  bool (*LoadStore)(KivoConfig* self, void* store, const char* name);
  bool (*SaveStore)(KivoConfig* self, void* store, const char* name);
  const char* (*ReadValue)(KivoConfig* self, void* store, const char* section, const char* key);
  void (*WriteValue)(KivoConfig* self, void* store, const char* section, const char* key,
                     const char* value);
};
struct KivoConfig {
  const struct KivoConfigOps* ops;
};
#endif

/* Exported by libKivo.so under these plain names. */
#ifdef __cplusplus
extern "C" {
#endif
typedef void* (*KivoGetInterfaceFn)(const char* name);
typedef void (*KivoCreateInterfaceFn)(const char* name, void* object);
#ifdef __cplusplus
}
#endif
