// Control of the stand-in loader, for kivo-host and the tests: what its
// loader interface answers, and what mods asked of it.
#pragma once

#include <cstddef>

extern "C" {

// The directory that ModDirectory answers; null (the default) makes it
// answer null. The text is copied.
void KivoStub_SetModDirectory(const char* directory);

// Forgets every registration and record; the mod directory stays.
void KivoStub_Reset();

// Interfaces registered with CreateInterface, in order.
size_t KivoStub_CreatedCount();
const char* KivoStub_CreatedName(size_t index);
void* KivoStub_CreatedObject(size_t index);

// Symbol names asked of LookupSymbol, in order.
size_t KivoStub_LookupCount();
const char* KivoStub_LookupName(size_t index);
}
