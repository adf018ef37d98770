// The "BASS" interface object: one virtual operation per BASS function, in
// table order (operation k is row k of bass_functions.def). Other mods call
// the operations by slot, so the order and the parameter types are the
// binary interface.
#pragma once

#include "bass_types.h"

class __attribute__((visibility("default"))) BASS {
public:
#define BASS_FUNCTION(R, name, params, args) virtual R name params;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) virtual R name params;
#include "bass_functions.def"
};
