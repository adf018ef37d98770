// DSP callbacks and effects on a channel's chain.
#include "api/api.h"
#include "api/locked_channel.h"
#include "mixer/devices.h"

namespace hostbass {
namespace {

// The channel that an effect or DSP belongs to, held locked.
LockedChannel OwnerOf(DWORD stage) { return LockedChannel(TheMixer().Table().Owner(stage)); }

} // namespace

DWORD Api::ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
  LockedChannel channel(handle);
  // No error is set here because the LockedChannel constructor has already set BASS_ERROR_HANDLE
  // for an unknown or freed channel.
  if (!channel) return 0;
  if (proc == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0u);
  DWORD dsp = channel->AddDsp(proc, user, priority);
  // The FX functions below get only a stage's handle, so the owner recorded here is what leads
  // FXSetPriority back to the channel to lock.
  TheMixer().Table().SetOwner(dsp, handle);
  return dsp;
}

BOOL Api::ChannelRemoveDSP(DWORD handle, DWORD dsp) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  return channel->RemoveStage(dsp) ? 1 : Fail(BASS_ERROR_HANDLE, 0);
}

DWORD Api::ChannelSetFX(DWORD handle, DWORD type, int priority) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  DWORD fx = channel->AddEffect(type, priority);
  if (fx == 0) return Fail(BASS_ERROR_ILLTYPE, 0u);
  TheMixer().Table().SetOwner(fx, handle);
  return fx;
}

BOOL Api::ChannelRemoveFX(DWORD handle, DWORD fx) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  // Looked up first because the answer of RemoveStage below is not used, so a handle that is no
  // effect of this channel has to fail here.
  if (channel->FindEffect(fx) == nullptr) return Fail(BASS_ERROR_HANDLE, 0);
  // Its tail plays out within one playback buffer, as the buffer already
  // held it.
  channel->RemoveStage(fx, ConfigValue(BASS_CONFIG_BUFFER));
  return 1;
}

BOOL Api::FXSetParameters(DWORD handle, const void* params) {
  // LockedChannel cannot be copied; the returned one is built in place, and its lock lasts until
  // the function returns, so the effect pointer is used only under it.
  LockedChannel channel = OwnerOf(handle);
  Effect* effect = channel ? channel->FindEffect(handle) : nullptr;
  if (effect == nullptr) return Fail(BASS_ERROR_HANDLE, 0);
  // The null test comes first, so SetParameters is never given null; its own refusal ends in the
  // same error.
  if (params == nullptr || !effect->SetParameters(params)) return Fail(BASS_ERROR_ILLPARAM, 0);
  return 1;
}

BOOL Api::FXGetParameters(DWORD handle, void* params) {
  LockedChannel channel = OwnerOf(handle);
  Effect* effect = channel ? channel->FindEffect(handle) : nullptr;
  if (effect == nullptr) return Fail(BASS_ERROR_HANDLE, 0);
  if (params == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  effect->GetParameters(params);
  return 1;
}

// An effect's handle resets it; a channel's resets all its effects.
BOOL Api::FXReset(DWORD handle) {
  // An owner of 0 means that the handle is no DSP or effect, so it is tried as a channel's.
  if (TheMixer().Table().Owner(handle) == 0) {
    LockedChannel channel(handle);
    if (!channel) return 0;
    channel->ResetEffects();
    return 1;
  }
  LockedChannel channel = OwnerOf(handle);
  Effect* effect = channel ? channel->FindEffect(handle) : nullptr;
  if (effect == nullptr) return Fail(BASS_ERROR_HANDLE, 0);
  effect->Reset();
  return 1;
}

BOOL Api::FXSetPriority(DWORD handle, int priority) {
  LockedChannel channel = OwnerOf(handle);
  // Goes by the stage and not through FindEffect, as only its place in the chain changes.
  if (!channel || !channel->SetStagePriority(handle, priority)) return Fail(BASS_ERROR_HANDLE, 0);
  return 1;
}

} // namespace hostbass
