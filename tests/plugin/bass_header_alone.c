/* The mods' BASS header compiles on its own as C. */
#include "bass/bass.h"
