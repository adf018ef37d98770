// The client header compiles on its own: built once per language version.
#include "bass/bass_client.h"
