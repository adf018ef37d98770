// The options of BASS_SetConfig and BASS_SetConfigPtr, one set for the
// process, from BASS's defaults: each kept for those who read it back, and
// read where it takes effect. Those the mixer reads as it mixes (the global
// volumes, the default resampling qualities, FLOATDSP) are read without a
// lock.
#pragma once

#include <optional>
#include <string>

#include "bass/bass_types.h"

namespace hostbass {

// BASS_OK, or BASS_ERROR_ILLTYPE for no such option (a read-only one
// included) and BASS_ERROR_ILLPARAM for a value outside its range.
int SetOption(DWORD option, DWORD value);
// The value of an option; none when there is no such option.
std::optional<DWORD> Option(DWORD option);
// The value, 0 for no such option.
DWORD ConfigValue(DWORD option);

// BASS_OK, or BASS_ERROR_ILLTYPE for no such option. The text is copied, so
// a mod's temporary string may go at once; null unsets it.
int SetTextOption(DWORD option, const char* text);
// The copy of a text option, valid until it is set again: null when unset;
// `known` false for no such option.
const char* TextOption(DWORD option, bool& known);
// The text of an option, none when unset or no such option.
std::optional<std::string> ConfigText(DWORD option);

// BASS_CONFIG_GVOL_SAMPLE, _STREAM or _MUSIC as a gain for a channel of
// type `ctype`.
float GlobalGain(DWORD ctype);
// BASS_CONFIG_SRC, or for a sample's channel BASS_CONFIG_SRC_SAMPLE: the
// resampling quality a new channel starts with.
float DefaultQuality(DWORD ctype);
// BASS_CONFIG_FLOATDSP: DSPs get float data whatever the channel's format.
bool FloatDsp();

} // namespace hostbass
