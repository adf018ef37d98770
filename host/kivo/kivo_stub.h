// Control of the stand-in loader, for kivo-host and the tests: what its
// loader interface answers, and what mods asked of it.
#pragma once

#include <cstddef>

extern "C" {

// The directory that ModDirectory answers; null (the default) makes it
// answer null. The text is copied.
void KivoStub_SetModDirectory(const char* directory);

// While `hide` is true, GetInterface answers null for "KivoInterface".
void KivoStub_HideLoaderInterface(bool hide);

// LookupSymbol answers 0 for `symbol` (and still records the lookup); null
// hides none. The text is copied.
void KivoStub_HideSymbol(const char* symbol);

// The directory of the configuration service's files, one NAME.ini per
// configuration; null (the default) keeps configurations in memory only, and
// LoadStore and SaveStore answer false. The text is copied.
void KivoStub_SetConfigDirectory(const char* directory);

// Forgets every registration and record; the mod and configuration
// directories and the configurations stay.
void KivoStub_Reset();

// Interfaces registered with CreateInterface, in order.
size_t KivoStub_CreatedCount();
const char* KivoStub_CreatedName(size_t index);
void* KivoStub_CreatedObject(size_t index);

// Symbol names asked of LookupSymbol, in order.
size_t KivoStub_LookupCount();
const char* KivoStub_LookupName(size_t index);

// One call of the configuration service. Texts it did not take are "".
struct KivoStubConfigCall {
  const char* operation; // "CreateStore", "LoadStore", "SaveStore", "ReadValue", "WriteValue"
  void* store;           // the handle, for CreateStore the one it answered
  const char* name;      // LoadStore, SaveStore: the configuration
  const char* section;   // ReadValue, WriteValue
  const char* key;
  const char* value; // WriteValue: the text given; ReadValue: the text answered
  bool result;       // LoadStore, SaveStore: the answer; WriteValue: whether the value was taken
};

// Calls of the configuration service, in order; null past the end.
size_t KivoStub_ConfigCallCount();
const KivoStubConfigCall* KivoStub_ConfigCall(size_t index);

// Calls `visit` with every value that a store (a handle from CreateStore)
// holds, section by section.
typedef void (*KivoStubConfigVisitor)(void* context, const char* section, const char* key,
                                      const char* value);
void KivoStub_VisitConfigValues(void* store, KivoStubConfigVisitor visit, void* context);
}
