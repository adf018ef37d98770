// A channel's chain of DSPs and effects, run in descending priority (and
// the order added among equals), with BASS_ATTRIB_VOLDSP as a stage of its
// own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bass/bass_types.h"
#include "config/options.h"
#include "fx/effect.h"
#include "mixer/finite.h"
#include "sources/sample_format.h"

namespace hostbass {

class ChannelChain {
public:
  struct Stage {
    DWORD handle;
    int priority;
    uint64_t order;
    DSPPROC* proc = nullptr;
    void* user = nullptr;
    std::unique_ptr<Effect> effect;
    bool volume = false; // the BASS_ATTRIB_VOLDSP stage
    bool removed = false;
  };

  void AddDsp(DWORD handle, DSPPROC* proc, void* user, int priority);
  void AddEffect(DWORD handle, std::unique_ptr<Effect> effect, int priority);
  // The volume stage is never removed nor moved by its handle, 0. A removed
  // effect's tail (what it still makes of silence: echoes, reverberation)
  // plays out, fading to nothing over `tailFrames`.
  bool Remove(DWORD handle, size_t tailFrames);
  Effect* FindEffect(DWORD handle);
  bool SetPriority(DWORD handle, int priority);
  // Forgets the effects' state and the tails of removed ones.
  void ResetEffects();
  // The BASS_ATTRIB_VOLDSP stage at `priority`, or none.
  void SetVolumeStage(bool present, int priority);
  // No stage and no tail: Run leaves the data as it is.
  bool Empty() const { return chain_.empty() && tails_.empty(); }

  // The chain on `frames` frames of `format`; false when a DSP freed,
  // stopped or moved the channel. DSPs run only while `processing`, each
  // through `callDsp(stage, buffer, bytes)`, which answers whether the
  // channel goes on as it was.
  template <class CallDsp>
  bool Run(const SampleFormat& format, float* data, size_t frames, float volumeDsp, bool processing,
           CallDsp&& callDsp) {
    if (chain_.empty() && tails_.empty()) return true;
    const std::vector<std::shared_ptr<Stage>> stages = chain_; // a DSP may change the chain
    const bool floatDsp = format.isFloat || FloatDsp();
    const SampleFormat dspFormat{format.rate, format.channels, floatDsp,
                                 !floatDsp && format.is8Bit};
    // What each stage makes is made finite, so that a DSP's NaN, or an
    // effect's overflow, reaches neither the stages after it nor the mix.
    const size_t samples = frames * format.channels;
    for (const auto& stage : stages) {
      if (stage->removed) continue;
      if (stage->effect != nullptr) {
        stage->effect->Process(data, frames);
        SilenceNonFinite(data, samples);
        continue;
      }
      if (stage->volume) {
        for (size_t i = 0; i < samples; ++i)
          data[i] *= volumeDsp;
        SilenceNonFinite(data, samples);
        continue;
      }
      if (!processing) continue;
      const DWORD bytes = static_cast<DWORD>(frames * dspFormat.BytesPerFrame());
      void* buffer = data;
      if (!floatDsp) {
        dspBytes_.resize(bytes);
        FloatsToBytes(dspFormat, data, frames, dspBytes_.data());
        buffer = dspBytes_.data();
      }
      if (!callDsp(*stage, buffer, bytes)) return false;
      if (!floatDsp) BytesToFloats(dspFormat, dspBytes_.data(), frames, data);
      SilenceNonFinite(data, samples);
    }
    PlayTails(data, frames, format.channels);
    return true;
  }

private:
  struct Tail {
    std::unique_ptr<Effect> effect;
    size_t left, total; // frames
  };

  void Add(std::shared_ptr<Stage> stage);
  void Sort();
  // Adds the removed effects' tails, after every stage.
  void PlayTails(float* data, size_t frames, uint32_t channels);

  std::vector<std::shared_ptr<Stage>> chain_;
  std::vector<Tail> tails_;
  std::vector<float> silence_;
  std::vector<unsigned char> dspBytes_;
};

} // namespace hostbass
