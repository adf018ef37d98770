// An effect of a channel (BASS_ChannelSetFX): our own signal processing on
// the channel's data, in place, with the parameter structure of its type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bass/bass_types.h"

namespace hostbass {

class Effect {
public:
  virtual ~Effect() = default;

  // Processes `frames` interleaved frames of the channel's channels.
  virtual void Process(float* data, size_t frames) = 0;
  // Forgets delay lines and envelopes.
  virtual void Reset() = 0;
  // False for a value out of range, changing nothing.
  virtual bool SetParameters(const void* params) = 0;
  virtual void GetParameters(void* params) const = 0;
};

// The parameters of one type, kept and validated in one place; the effect
// retunes itself in Apply once they change.
template <class Params> class EffectOf : public Effect {
public:
  EffectOf(uint32_t rate, uint32_t channels, const Params& defaults)
      : rate_(rate), channels_(channels), params_(defaults) {}

  bool SetParameters(const void* params) override {
    Params next;
    std::memcpy(&next, params, sizeof next);
    if (!Valid(next)) return false;
    params_ = next;
    Apply();
    return true;
  }
  void GetParameters(void* params) const override { std::memcpy(params, &params_, sizeof params_); }

protected:
  virtual bool Valid(const Params& params) const = 0;
  virtual void Apply() = 0;

  const uint32_t rate_;
  const uint32_t channels_;
  Params params_;
};

// A new effect of a BASS_FX_ type at its defaults; null for an unknown type.
std::unique_ptr<Effect> MakeEffect(DWORD type, uint32_t rate, uint32_t channels);

// The effect types, each in its own file.
std::unique_ptr<Effect> MakeChorus(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeCompressor(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeDistortion(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeEcho(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeFlanger(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeGargle(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeI3dl2Reverb(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeParamEq(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeReverb(uint32_t rate, uint32_t channels);
std::unique_ptr<Effect> MakeVolume(uint32_t rate, uint32_t channels);

} // namespace hostbass
