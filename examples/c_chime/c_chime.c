/* An example mod in C: plays a chime through the BASS_ entries that
 * libSonarch64.so exports, as BASS's own C examples call BASS, and uses the
 * whole kit for C (kit/c_kit.h): it logs through a Logger, keeps its
 * settings in a Config, looks for its sound in the loader's mod directory,
 * and offers an interface of its own to other mods. Without the sound file
 * a stream procedure writes a decaying A major chord; a sync reports the
 * end. */
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include "bass/bass.h"
#include "kit/c_kit.h"
#include "kit/kivo_mod.h"

enum { kRate = 44100, kSeconds = 2 };

static ModInfo info = {"net.tavrix.example.chime", "Example Chime", "1.0", "Tavrix", 1, 0, 0, 0};

/* Sonarch starts BASS and carries the kit, so the loader must start it first. */
static const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

/* What the mod offers other mods under "ExampleChime": they call Play. */
typedef struct ChimeInterface {
  BOOL (*Play)(void);
} ChimeInterface;

static Logger chimeLog;
static Config config;
static HSTREAM chime;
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
  Logger_Info(&chimeLog, "played to the end");
}

static BOOL PlayChime(void) { return BASS_ChannelPlay(chime, TRUE); }

static const ChimeInterface chimeInterface = {PlayChime};

/* The sound file named in the settings, in the mod directory, or the chord. */
static HSTREAM MakeStream(const char* directory) {
  char path[512];
  const char* file = Config_GetString(&config, "File", "chime.wav", "Chime");
  if (directory != NULL &&
      snprintf(path, sizeof path, "%s/%s", directory, file) < (int)sizeof path &&
      access(path, R_OK) == 0) {
    Logger_Info(&chimeLog, "playing %s", path);
    return BASS_StreamCreateFile(FALSE, path, 0, 0, 0);
  }
  Logger_Info(&chimeLog, "no %s in the mod directory: playing the chord", file);
  return BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, MakeChime, NULL);
}

/* The loader's entry point that mods of its family do their work in: every
 * mod's OnModPreLoad, Sonarch's included, has returned by then. */
void OnModLoad(void) {
  Logger_Setup(&chimeLog);
  Logger_SetTag(&chimeLog, "ExampleChime");
  /* Every entry is null when Sonarch could not load BASS. */
  if (BASS_StreamCreate == NULL) {
    Logger_Error(&chimeLog, "no BASS: is Sonarch installed?");
    return;
  }
  const char* directory = Kivo_ModDirectory();
  Logger_Info(&chimeLog, "mod directory %s", directory != NULL ? directory : "(no loader)");

  /* The settings keep across starts: a fresh file gets every default. */
  Config_Setup(&config, "ExampleChime");
  float volume = Config_GetFloat(&config, "Volume", 0.8f, "Chime");
  ConfigEntry* starts = Config_BindInt(&config, "Starts", 0, "Chime");
  if (starts != NULL) {
    ConfigEntry_SetInt(starts, starts->intValue + 1);
    Config_Save(&config);
    Logger_Info(&chimeLog, "start %d, volume %.2f", starts->intValue, volume);
  } else {
    Logger_Warn(&chimeLog, "no configuration service: the settings are not kept");
  }

  chime = MakeStream(directory);
  if (chime == 0) {
    Logger_Error(&chimeLog, "no stream: error %d", BASS_ErrorGetCode());
    return;
  }
  BASS_ChannelSetSync(chime, BASS_SYNC_END, 0, ChimeEnded, NULL);
  BASS_ChannelSetAttribute(chime, BASS_ATTRIB_VOL, volume);

  /* Other mods find it by name, as they find "BASS". */
  if (Kivo_CreateInterface("ExampleChime", (void*)&chimeInterface) &&
      Kivo_GetInterface("ExampleChime") == &chimeInterface)
    Logger_Info(&chimeLog, "offers \"ExampleChime\"; \"BASS\" is %s",
                Kivo_GetInterface("BASS") != NULL ? "there" : "missing");
  if (!chimeInterface.Play())
    Logger_Error(&chimeLog, "no play: error %d", BASS_ErrorGetCode());
  else
    Logger_Info(&chimeLog, "playing");
}
