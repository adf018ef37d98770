/* An example mod in C: plays a chime that it makes itself, through the
 * BASS_ entries that libSonarch64.so exports, as BASS's own C examples call
 * BASS. It needs no file: a stream procedure writes a decaying A major
 * chord, and a sync reports the end. */
#include <math.h>
#include <stdio.h>

#include "bass/bass.h"
#include "kit/kivo_mod.h"

enum { kRate = 44100, kSeconds = 2 };

static ModInfo info = {"net.tavrix.example.chime", "Example Chime", "1.0", "Tavrix", 1, 0, 0, 0};

/* Sonarch starts BASS, so the loader must start it first. */
static const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

static DWORD framesMade;

ModInfo* __GetModInfo(void) { return &info; }

const ModDependency* __GetDepsList(void) { return dependencies; }

/* Stereo floats of the chord, until kSeconds are made. */
static DWORD CALLBACK MakeChime(HSTREAM handle, void* buffer, DWORD length, void* user) {
  static const double kHz[] = {440.0, 554.37, 659.25};
  float* out = (float*)buffer;
  DWORD frames = length / (2 * sizeof(float));
  DWORD made = 0;
  (void)handle;
  (void)user;
  for (; made < frames && framesMade < kRate * kSeconds; ++made, ++framesMade) {
    double t = (double)framesMade / kRate;
    double sample = 0;
    for (int i = 0; i < 3; ++i)
      sample += sin(2 * 3.14159265358979 * kHz[i] * t);
    out[2 * made] = out[2 * made + 1] = (float)(0.2 * sample * exp(-2.5 * t));
  }
  DWORD bytes = made * 2 * sizeof(float);
  return framesMade < kRate * kSeconds ? bytes : bytes | BASS_STREAMPROC_END;
}

static void CALLBACK ChimeEnded(HSYNC handle, DWORD channel, DWORD data, void* user) {
  (void)handle;
  (void)channel;
  (void)data;
  (void)user;
  printf("chime: played to the end\n");
}

/* The loader's entry point that mods of its family do their work in: every
 * mod's OnModPreLoad, Sonarch's included, has returned by then. */
void OnModLoad(void) {
  /* Every entry is null when Sonarch could not load BASS. */
  if (BASS_StreamCreate == NULL) {
    printf("chime: no BASS\n");
    return;
  }
  HSTREAM stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, MakeChime, NULL);
  if (stream == 0) {
    printf("chime: no stream: error %d\n", BASS_ErrorGetCode());
    return;
  }
  BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, ChimeEnded, NULL);
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.8f);
  if (!BASS_ChannelPlay(stream, FALSE))
    printf("chime: no play: error %d\n", BASS_ErrorGetCode());
  else
    printf("chime: playing\n");
}
