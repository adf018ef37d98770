// A channel's chain of DSPs and effects, run in descending priority (and
// the order added among equals), with BASS_ATTRIB_VOLDSP as a stage of its
// own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bass/bass_types.h"
#include "fx/effect.h"
#include "sources/sample_format.h"

namespace hostbass {

// BASS_CONFIG_FLOATDSP: DSP callbacks of 16-bit channels get floats too.
void SetFloatDsp(bool on);
bool FloatDsp();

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
  // The volume stage is never removed nor moved by its handle, 0.
  bool Remove(DWORD handle);
  Effect* FindEffect(DWORD handle);
  bool SetPriority(DWORD handle, int priority);
  void ResetEffects();
  // The BASS_ATTRIB_VOLDSP stage at `priority`, or none.
  void SetVolumeStage(bool present, int priority);

  // The chain on `frames` frames of `format`; false when a DSP freed,
  // stopped or moved the channel. DSPs run only while `processing`, each
  // through `callDsp(stage, buffer, bytes)`, which answers whether the
  // channel goes on as it was.
  template <class CallDsp>
  bool Run(const SampleFormat& format, float* data, size_t frames, float volumeDsp, bool processing,
           CallDsp&& callDsp) {
    if (chain_.empty()) return true;
    const std::vector<std::shared_ptr<Stage>> stages = chain_; // a DSP may change the chain
    const bool floatDsp = format.isFloat || FloatDsp();
    const SampleFormat dspFormat{format.rate, format.channels, floatDsp,
                                 !floatDsp && format.is8Bit};
    for (const auto& stage : stages) {
      if (stage->removed) continue;
      if (stage->effect != nullptr) {
        stage->effect->Process(data, frames);
        continue;
      }
      if (stage->volume) {
        for (size_t i = 0; i < frames * format.channels; ++i)
          data[i] *= volumeDsp;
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
    }
    return true;
  }

private:
  void Add(std::shared_ptr<Stage> stage);
  void Sort();

  std::vector<std::shared_ptr<Stage>> chain_;
  std::vector<unsigned char> dspBytes_;
};

} // namespace hostbass
