// OpenAL Soft (Debian's libopenal-dev) as the mixer's peer: rendered through
// its loopback device into 48 kHz float stereo, with HRTF and the output
// limiter off (HRTF checked off), its resampler chosen by name.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mix_case.h"

namespace {

// A context at the output's rate and format for so many sources, with HRTF
// and the limiter off (HRTF's status checked); null, said why, when there is
// none such.
ALCcontext* LoopbackContext(ALCdevice* device, int monoSources, int stereoSources,
                            int rate = kOutRate) {
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          rate,
                          ALC_HRTF_SOFT,
                          ALC_FALSE,
                          ALC_OUTPUT_LIMITER_SOFT,
                          ALC_FALSE,
                          ALC_MONO_SOURCES,
                          monoSources,
                          ALC_STEREO_SOURCES,
                          stereoSources,
                          0};
  ALCcontext* context = alcCreateContext(device, attrs);
  ALCint hrtf = -1;
  if (context != nullptr) alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &hrtf);
  if (context == nullptr || hrtf != ALC_HRTF_DISABLED_SOFT) {
    fprintf(stderr, "openal: no context, or HRTF is not off (%d)\n", hrtf);
    if (context != nullptr) alcDestroyContext(context);
    return nullptr;
  }
  alcMakeContextCurrent(context);
  return context;
}

// The current context's resampler of that name, -1 when it has none.
ALint ResamplerIndex(const char* name) {
  ALint chosen = -1, count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
  // Goes through the whole list; an index is valid only for this library's own list, which is why
  // the name is looked up at each run.
  for (ALint i = 0; i < count; ++i)
    if (strcmp(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i), name) == 0) chosen = i;
  return chosen;
}

} // namespace

MixResult OpenAlMix(const MixCase& c, int streams, double audioSeconds, const char* resampler) {
  MixResult r;
  // Counted from before the device and its context, which allocates its
  // voices when it is made.
  const size_t heap = HeapInUse();
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (device == nullptr) return r;
  ALCcontext* context =
      LoopbackContext(device, c.channels == 1 ? streams : 0, c.channels == 2 ? streams : 0);
  if (context == nullptr) {
    alcCloseDevice(device);
    return r;
  }
  const ALint chosen = ResamplerIndex(resampler);
  if (chosen < 0) {
    fprintf(stderr, "openal: no resampler named \"%s\"\n", resampler);
  } else {
    const std::vector<int16_t> samples = CaseSamples(c);
    // The one buffer that all sources play is not theirs.
    const size_t beforeBuffer = HeapInUse();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, c.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                 static_cast<ALsizei>(samples.size() * 2), c.sourceRate);
    const size_t shared = HeapInUse() - beforeBuffer + samples.size() * 2;
    std::vector<ALuint> sources(static_cast<size_t>(streams));
    alGenSources(streams, sources.data());
    for (int i = 0; i < streams; ++i) {
      const ALuint s = sources[static_cast<size_t>(i)];
      alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(s, AL_LOOPING, AL_TRUE);
      alSourcef(s, AL_GAIN, 1.0f / static_cast<float>(streams));
      alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, chosen);
      if (c.placed) {
        const double a = 2 * M_PI * (i + 0.5) / streams;
        alSource3f(s, AL_POSITION, static_cast<float>(2 * std::cos(a)), 0,
                   static_cast<float>(-2 * std::sin(a))); // OpenAL's ahead is -z
        alSourcef(s, AL_REFERENCE_DISTANCE, 1);
        alSourcef(s, AL_MAX_DISTANCE, 1000);
      } else {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
      }
    }
    alSourcePlayv(streams, sources.data());
    std::vector<float> out(kCaseBlock * 2);
    alcRenderSamplesSOFT(device, out.data(), kCaseBlock);
    r.bytesPerStream = streams > 0 ? static_cast<double>(HeapInUse() - heap - shared) / streams : 0;
    const size_t blocks = static_cast<size_t>(audioSeconds * kOutRate / kCaseBlock);
    const float dt = static_cast<float>(kCaseBlock) / kOutRate;
    double sum = 0;
    std::chrono::steady_clock::duration spent{};
    ToggleCounting();
    for (size_t b = 0; b < blocks; ++b) {
      const auto start = std::chrono::steady_clock::now();
      if (c.moving) {
        for (int i = 0; i < streams; ++i) {
          const double a = 2 * M_PI * (i + 0.5) / streams;
          const ALuint s = sources[static_cast<size_t>(i)];
          alSource3f(s, AL_POSITION,
                     static_cast<float>(2 * std::cos(a)) + 0.5f * dt * static_cast<float>(b), 0,
                     static_cast<float>(-2 * std::sin(a)));
          alSource3f(s, AL_VELOCITY, 0.5f, 0, 0);
        }
      }
      alcRenderSamplesSOFT(device, out.data(), kCaseBlock);
      spent += std::chrono::steady_clock::now() - start;
      ToggleCounting();
      for (float v : out)
        sum += std::fabs(v);
      ToggleCounting();
    }
    ToggleCounting();
    r.seconds = std::chrono::duration<double>(spent).count();
    r.checksum = sum / static_cast<double>(blocks * kCaseBlock * 2);
    alDeleteSources(streams, sources.data());
    alDeleteBuffers(1, &buffer);
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  return r;
}

std::vector<float> OpenAlPlays(const Conversion& c, const std::vector<float>& sine,
                               const char* resampler) {
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (device == nullptr) return {};
  ALCcontext* context = LoopbackContext(device, 1, 0, c.outRate);
  std::vector<float> out;
  if (context != nullptr) {
    const ALint chosen = ResamplerIndex(resampler);
    if (chosen >= 0) {
      ALuint buffer = 0, source = 0;
      alGenBuffers(1, &buffer);
      alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, sine.data(),
                   static_cast<ALsizei>(sine.size() * 4), c.inRate);
      alGenSources(1, &source);
      alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(source, AL_LOOPING, AL_TRUE);
      alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
      alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, chosen);
      alSourcef(source, AL_PITCH, c.pitch);
      alSourcePlay(source);
      out.resize(kPurityFrames * 2);
      alcRenderSamplesSOFT(device, out.data(), static_cast<ALCsizei>(kPurityFrames));
      alDeleteSources(1, &source);
      alDeleteBuffers(1, &buffer);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
  }
  alcCloseDevice(device);
  return out;
}
