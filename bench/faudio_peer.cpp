// FAudio (Debian's libfaudio-dev), the XAudio2 engine of game ports, as the
// mixer's peer: it has no call that renders on demand, so it runs through
// SDL's disk driver into /dev/null with no delay, and each pass of its
// engine is timed through FAudio_SetEngineProcedureEXT. Its voices play one
// shared buffer; 3D goes through F3DAudio, its matrix and Doppler ratio set
// before each pass, as a game does.
#include <F3DAudio.h>
#include <FAudio.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "mix_case.h"

namespace {

constexpr uint32_t kPassFrames = kOutRate / 100; // FAudio's quantum of 10 ms
constexpr uint32_t kSpeakersStereo = 0x3;        // front left and right

struct Run {
  const MixCase* c;
  std::vector<FAudioSourceVoice*> voices;
  F3DAUDIO_HANDLE f3d{};
  size_t target = 0;
  bool armed = false; // every voice started: passes count from here
  size_t passes = 0;  // the first warms up and is not timed
  std::chrono::steady_clock::duration spent{};
  double sum = 0;
  size_t heapAfterFirst = 0;
  std::mutex mutex;
  std::condition_variable done;
};

// Where the i-th of n emitters stands (as the host's and OpenAL's cases
// place theirs), after `pass` passes of moving at 0.5 m/s along x.
void Place(Run& run, size_t pass) {
  const int n = static_cast<int>(run.voices.size());
  const float dt = static_cast<float>(kPassFrames) / kOutRate;
  F3DAUDIO_LISTENER listener{};
  listener.OrientFront = {0, 0, 1};
  listener.OrientTop = {0, 1, 0};
  float matrix[2 * 2];
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * (i + 0.5) / n;
    F3DAUDIO_EMITTER emitter{};
    emitter.OrientFront = {0, 0, 1};
    emitter.OrientTop = {0, 1, 0};
    emitter.Position = {static_cast<float>(2 * std::cos(a)), 0,
                        static_cast<float>(2 * std::sin(a))};
    if (run.c->moving) {
      emitter.Position.x += 0.5f * dt * static_cast<float>(pass);
      emitter.Velocity = {0.5f, 0, 0};
    }
    emitter.ChannelCount = static_cast<uint32_t>(run.c->channels);
    emitter.CurveDistanceScaler = 1;
    emitter.DopplerScaler = 1;
    float azimuths[2] = {0, 0};
    emitter.pChannelAzimuths = azimuths;
    F3DAUDIO_DSP_SETTINGS dsp{};
    dsp.SrcChannelCount = emitter.ChannelCount;
    dsp.DstChannelCount = 2;
    dsp.pMatrixCoefficients = matrix;
    F3DAudioCalculate(run.f3d, &listener, &emitter,
                      F3DAUDIO_CALCULATE_MATRIX | (run.c->moving ? F3DAUDIO_CALCULATE_DOPPLER : 0),
                      &dsp);
    FAudioSourceVoice* v = run.voices[static_cast<size_t>(i)];
    FAudioVoice_SetOutputMatrix(v, nullptr, emitter.ChannelCount, 2, matrix, 0);
    if (run.c->moving) FAudioSourceVoice_SetFrequencyRatio(v, dsp.DopplerFactor, 0);
  }
}

void FAUDIOCALL Pass(FAudioEngineCallEXT engine, FAudio* audio, float* output, void* user) {
  Run& run = *static_cast<Run*>(user);
  bool counted;
  {
    std::lock_guard lock(run.mutex);
    counted = run.armed && run.passes <= run.target;
  }
  if (!counted) {
    engine(audio, output);
    return;
  }
  const bool timed = run.passes > 0;
  if (timed) ToggleCounting();
  const auto start = std::chrono::steady_clock::now();
  if (run.c->placed && (run.c->moving || run.passes == 0)) Place(run, run.passes);
  engine(audio, output);
  if (timed) {
    run.spent += std::chrono::steady_clock::now() - start;
    ToggleCounting();
  }
  if (run.passes == 0) run.heapAfterFirst = HeapInUse();
  for (uint32_t i = 0; i < kPassFrames * 2; ++i)
    run.sum += std::fabs(output[i]);
  std::lock_guard lock(run.mutex);
  if (++run.passes > run.target) run.done.notify_all();
}

} // namespace

MixResult FaudioMix(const MixCase& c, int streams, double audioSeconds) {
  MixResult r;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  const std::vector<int16_t> samples = CaseSamples(c);
  const size_t heap = HeapInUse();
  FAudio* audio = nullptr;
  if (FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR) != 0) return r;
  Run run;
  run.c = &c;
  run.target = static_cast<size_t>(audioSeconds * kOutRate / kPassFrames);
  F3DAudioInitialize(kSpeakersStereo, 343.5f, run.f3d);
  FAudio_SetEngineProcedureEXT(audio, Pass, &run);
  FAudioMasteringVoice* master = nullptr;
  if (FAudio_CreateMasteringVoice(audio, &master, 2, kOutRate, 0, 0, nullptr) != 0) {
    FAudio_Release(audio);
    return r;
  }
  FAudioWaveFormatEx format{};
  format.wFormatTag = 1; // PCM
  format.nChannels = static_cast<uint16_t>(c.channels);
  format.nSamplesPerSec = static_cast<uint32_t>(c.sourceRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<uint16_t>(2 * c.channels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  FAudioBuffer buffer{};
  buffer.AudioBytes = static_cast<uint32_t>(samples.size() * 2);
  buffer.pAudioData = reinterpret_cast<const uint8_t*>(samples.data());
  buffer.LoopCount = FAUDIO_LOOP_INFINITE;
  for (int i = 0; i < streams; ++i) {
    FAudioSourceVoice* v = nullptr;
    if (FAudio_CreateSourceVoice(audio, &v, &format, 0, FAUDIO_DEFAULT_FREQ_RATIO, nullptr, nullptr,
                                 nullptr) != 0)
      break;
    FAudioVoice_SetVolume(v, 1.0f / static_cast<float>(streams), 0);
    FAudioSourceVoice_SubmitSourceBuffer(v, &buffer, nullptr);
    run.voices.push_back(v);
  }
  if (run.voices.size() == static_cast<size_t>(streams)) {
    for (FAudioSourceVoice* v : run.voices)
      FAudioSourceVoice_Start(v, 0, 0);
    std::unique_lock lock(run.mutex);
    run.armed = true;
    run.done.wait(lock, [&] { return run.passes > run.target; });
    r.seconds = std::chrono::duration<double>(run.spent).count();
    r.checksum = run.sum / static_cast<double>((run.target + 1) * kPassFrames * 2);
    r.bytesPerStream = streams > 0 ? static_cast<double>(run.heapAfterFirst - heap) / streams : 0;
  }
  FAudio_StopEngine(audio);
  for (FAudioSourceVoice* v : run.voices)
    FAudioVoice_DestroyVoice(v);
  FAudioVoice_DestroyVoice(master);
  FAudio_Release(audio);
  return r;
}
