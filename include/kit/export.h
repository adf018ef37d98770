#pragma once

// Marks what this library offers to other mods; everything else is hidden.
#define SONARCH_EXPORT __attribute__((visibility("default")))
