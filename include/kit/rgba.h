/* A colour of the configuration store, in C and C++: in memory and packed
 * into 32 bits, red is the lowest byte and alpha the highest. */
#pragma once

#include <stdint.h>

typedef struct rgba_t {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
} rgba_t;

#ifdef __cplusplus
static_assert(sizeof(rgba_t) == 4);
#else
_Static_assert(sizeof(rgba_t) == 4, "a packed colour");
#endif
