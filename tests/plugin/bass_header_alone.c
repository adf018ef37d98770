/* The headers for C mods compile on their own as C. */
#include "bass/bass.h"
#include "kit/kivo_mod.h"
#include "kivo/kivo.h"
