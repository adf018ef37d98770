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

// Called with each interface as CreateInterface registers it; answers the
// object that GetInterface hands out under that name (`object`, or one that
// stands for it). Null (the default) calls nothing.
typedef void* (*KivoStubRegistrationListener)(const char* name, void* object);
void KivoStub_SetRegistrationListener(KivoStubRegistrationListener listener);

// Called with each interface once it is registered, as GetInterface hands
// it out; null (the default) calls nothing.
typedef void (*KivoStubAddedListener)(const char* name, void* object);
void KivoStub_SetAddedListener(KivoStubAddedListener listener);

// Interfaces registered with CreateInterface, in order.
size_t KivoStub_CreatedCount();
const char* KivoStub_CreatedName(size_t index);
void* KivoStub_CreatedObject(size_t index);

// Symbol names asked of LookupSymbol, in order.
size_t KivoStub_LookupCount();
const char* KivoStub_LookupName(size_t index);

// A counter for the whole process: each call answers the next value, from 1.
// The stand-ins stamp their records with it, and tests their own, so that
// records kept in different places can be put back into one order.
size_t KivoStub_Tick();

// One call of the loader interface or of CreateInterface.
struct KivoStubLoaderCall {
  const char* operation; // "LookupLibrary", "ModDirectory", "LookupSymbol", "CreateInterface"
  const char* argument;  // the library, symbol or interface name; "" for ModDirectory
  size_t tick;           // from KivoStub_Tick, when the call came
};

// Those calls, in order; null past the end.
size_t KivoStub_LoaderCallCount();
const KivoStubLoaderCall* KivoStub_LoaderCall(size_t index);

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
