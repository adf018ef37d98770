// stb_sprintf's formatting functions, exported for other mods unchanged.
#define STB_SPRINTF_IMPLEMENTATION
#pragma GCC visibility push(default)
#include <stb_sprintf.h>
#pragma GCC visibility pop
