// The public headers compile on their own, together: built once per
// language version.
#include "bass/bass.h"
#include "bass/bass_client.h"
#include "kit/config.h"
#include "kit/logger.h"
#include "kit/mod_info.h"
