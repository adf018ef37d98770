// An example mod of BASS's 10 effects: a steady tone plays a dry second,
// then each effect is switched on for a second, with its parameters set
// and read back into the log, and off again for a second. Syncs at those
// positions of the tone switch them, so the switches fall where they
// should in the sound however fast it is rendered.
#include <cmath>
#include <cstdio>
#include <string>

#include "bass/bass.h"
#include "kit/logger.h"
#include "kit/mod_info.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.example.effects", "Example Effects Test", "1.0", "Tavrix");
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;

constexpr int kRate = 44100;
constexpr int kPeriod = 100; // frames: a 441 Hz tone
constexpr double kPi = 3.14159265358979;

// Each effect with parameters that make it plain to hear on a tone.
const BASS_DX8_CHORUS kChorus{50, 25, 0, 1.1f, 1, 16, BASS_DX8_PHASE_90};
const BASS_DX8_COMPRESSOR kCompressor{0, 10, 200, -30, 10, 4};
const BASS_DX8_DISTORTION kDistortion{-18, 50, 2400, 2400, 8000};
const BASS_DX8_ECHO kEcho{50, 30, 100, 100, FALSE};
const BASS_DX8_FLANGER kFlanger{50, 100, -50, 0.25f, 1, 2, BASS_DX8_PHASE_ZERO};
const BASS_DX8_GARGLE kGargle{20, 0};
const BASS_DX8_I3DL2REVERB kI3dl2Reverb{-1000,  -100, 0,      1.49f, 0.83f, -2602,
                                        0.007f, 200,  0.011f, 100,   100,   5000};
const BASS_DX8_PARAMEQ kParamEq{441, 12, 6};
const BASS_DX8_REVERB kReverb{0, 0, 1000, 0.001f};
const BASS_FX_VOLUME_PARAM kVolume{0.3f, -1, 0, 0};

// The parameters as the effect holds them, read back.
std::string Parameters(DWORD type, HFX fx) {
  char text[256];
  switch (type) {
  case BASS_FX_DX8_CHORUS:
  case BASS_FX_DX8_FLANGER: { // the same fields
    BASS_DX8_CHORUS p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text,
             "wet/dry %g %%, depth %g %%, feedback %g %%, %g Hz, waveform %u, "
             "delay %g ms, phase %u",
             p.fWetDryMix, p.fDepth, p.fFeedback, p.fFrequency, p.lWaveform, p.fDelay, p.lPhase);
    break;
  }
  case BASS_FX_DX8_COMPRESSOR: {
    BASS_DX8_COMPRESSOR p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text,
             "gain %g dB, attack %g ms, release %g ms, threshold %g dB, "
             "ratio %g, predelay %g ms",
             p.fGain, p.fAttack, p.fRelease, p.fThreshold, p.fRatio, p.fPredelay);
    break;
  }
  case BASS_FX_DX8_DISTORTION: {
    BASS_DX8_DISTORTION p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text,
             "gain %g dB, edge %g %%, post-EQ %g Hz over %g Hz, "
             "pre-lowpass %g Hz",
             p.fGain, p.fEdge, p.fPostEQCenterFrequency, p.fPostEQBandwidth, p.fPreLowpassCutoff);
    break;
  }
  case BASS_FX_DX8_ECHO: {
    BASS_DX8_ECHO p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text, "wet/dry %g %%, feedback %g %%, delays %g and %g ms, pan delay %d",
             p.fWetDryMix, p.fFeedback, p.fLeftDelay, p.fRightDelay, p.lPanDelay);
    break;
  }
  case BASS_FX_DX8_GARGLE: {
    BASS_DX8_GARGLE p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text, "%u Hz, wave shape %u", p.dwRateHz, p.dwWaveShape);
    break;
  }
  case BASS_FX_DX8_I3DL2REVERB: {
    BASS_DX8_I3DL2REVERB p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text,
             "room %d mB, room HF %d mB, decay %g s, reflections %d mB, "
             "reverb %d mB, diffusion %g %%, density %g %%",
             p.lRoom, p.lRoomHF, p.flDecayTime, p.lReflections, p.lReverb, p.flDiffusion,
             p.flDensity);
    break;
  }
  case BASS_FX_DX8_PARAMEQ: {
    BASS_DX8_PARAMEQ p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text, "centre %g Hz, bandwidth %g semitones, gain %g dB", p.fCenter,
             p.fBandwidth, p.fGain);
    break;
  }
  case BASS_FX_DX8_REVERB: {
    BASS_DX8_REVERB p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text, "in gain %g dB, mix %g dB, time %g ms, HF ratio %g", p.fInGain,
             p.fReverbMix, p.fReverbTime, p.fHighFreqRTRatio);
    break;
  }
  default: {
    BASS_FX_VOLUME_PARAM p;
    BASS_FXGetParameters(fx, &p);
    snprintf(text, sizeof text, "target %g, over %g s, curve %u", p.fTarget, p.fTime, p.lCurve);
  }
  }
  return text;
}

struct Effect {
  const char* name;
  DWORD type;
  const void* parameters;
  HFX fx;
};

Effect effects[] = {
    {"chorus", BASS_FX_DX8_CHORUS, &kChorus, 0},
    {"compressor", BASS_FX_DX8_COMPRESSOR, &kCompressor, 0},
    {"distortion", BASS_FX_DX8_DISTORTION, &kDistortion, 0},
    {"echo", BASS_FX_DX8_ECHO, &kEcho, 0},
    {"flanger", BASS_FX_DX8_FLANGER, &kFlanger, 0},
    {"gargle", BASS_FX_DX8_GARGLE, &kGargle, 0},
    {"I3DL2 reverb", BASS_FX_DX8_I3DL2REVERB, &kI3dl2Reverb, 0},
    {"parametric EQ", BASS_FX_DX8_PARAMEQ, &kParamEq, 0},
    {"reverb", BASS_FX_DX8_REVERB, &kReverb, 0},
    {"volume", BASS_FX_VOLUME, &kVolume, 0},
};
constexpr int kEffects = sizeof effects / sizeof effects[0];

DWORD framesMade;

// A stereo tone: a dry second, then two for each effect.
DWORD CALLBACK MakeTone(HSTREAM, void* buffer, DWORD length, void*) {
  auto* out = static_cast<float*>(buffer);
  const DWORD total = kRate * (1 + 2 * kEffects);
  DWORD made = 0;
  for (; made < length / (2 * sizeof(float)) && framesMade < total; ++made, ++framesMade)
    out[2 * made] = out[2 * made + 1] =
        static_cast<float>(0.25 * std::sin(2 * kPi * (framesMade % kPeriod) / kPeriod));
  const DWORD bytes = made * 2 * sizeof(float);
  return framesMade < total ? bytes : bytes | BASS_STREAMPROC_END;
}

// Even syncs switch effect k on, odd ones off.
void CALLBACK Switch(HSYNC, DWORD stream, DWORD, void* user) {
  const int at = static_cast<int>(reinterpret_cast<intptr_t>(user));
  Effect& effect = effects[at / 2];
  if (at % 2 == 0) {
    effect.fx = BASS_ChannelSetFX(stream, effect.type, 0);
    if (effect.fx == 0 || !BASS_FXSetParameters(effect.fx, effect.parameters)) {
      modLog.Error("%s: error %d", effect.name, BASS_ErrorGetCode());
      return;
    }
    modLog.Info("%s on: %s", effect.name, Parameters(effect.type, effect.fx).c_str());
  } else if (effect.fx != 0) {
    BASS_ChannelRemoveFX(stream, effect.fx);
    modLog.Info("%s off", effect.name);
  }
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }
MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModLoad() {
  modLog.SetTag("ExampleEffects");
  if (BASS_StreamCreate == nullptr) {
    modLog.Error("no BASS: is Sonarch installed?");
    return;
  }
  const HSTREAM stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, MakeTone, nullptr);
  if (stream == 0) {
    modLog.Error("no stream: error %d", BASS_ErrorGetCode());
    return;
  }
  for (int at = 0; at < 2 * kEffects; ++at)
    BASS_ChannelSetSync(stream, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(stream, 1 + at), Switch,
                        reinterpret_cast<void*>(intptr_t{at}));
  if (BASS_ChannelPlay(stream, FALSE))
    modLog.Info("a dry tone, then each of the %d effects on for a second", kEffects);
  else
    modLog.Error("no play: error %d", BASS_ErrorGetCode());
}
