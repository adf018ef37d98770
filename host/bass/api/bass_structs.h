// The structures that BASS fills in for the caller, in BASS's own layout:
// callers read them in place.
#pragma once

#include <cstddef>

#include "bass/bass.h"

struct BASS_CHANNELINFO {
  DWORD freq;
  DWORD chans;
  DWORD flags;
  DWORD ctype;
  DWORD origres;
  DWORD plugin;
  DWORD sample;
  const char* filename;
};
static_assert(sizeof(void*) != 8 || offsetof(BASS_CHANNELINFO, filename) == 32);

struct BASS_DEVICEINFO {
  const char* name;
  const char* driver;
  DWORD flags;
};
static_assert(sizeof(void*) != 8 ||
              (offsetof(BASS_DEVICEINFO, flags) == 16 && sizeof(BASS_DEVICEINFO) == 24));

struct BASS_INFO {
  DWORD flags;
  DWORD hwsize;
  DWORD hwfree;
  DWORD freesam;
  DWORD free3d;
  DWORD minrate;
  DWORD maxrate;
  BOOL eax;
  DWORD minbuf;
  DWORD dsver;
  DWORD latency;
  DWORD initflags;
  DWORD speakers;
  DWORD freq;
};
static_assert(sizeof(BASS_INFO) == 56 && offsetof(BASS_INFO, freq) == 52);
