// The embedded BASS images.
#pragma once

#include <cstddef>

#include "kit/export.h"

extern "C" {
extern SONARCH_EXPORT const unsigned char bassData[];
extern SONARCH_EXPORT const unsigned char bass_sslData[];
// Hidden, so another module can link to the two arrays but not to their sizes.
__attribute__((visibility("hidden"))) extern const size_t bassDataSize;
__attribute__((visibility("hidden"))) extern const size_t bass_sslDataSize;
}
