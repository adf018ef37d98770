// 3D: the listener, the factors and each 3D channel's attributes and place,
// all taking effect at BASS_Apply3D. Null pointers and -1 leave a value as
// it is.
#include <cmath>
#include <mutex>

#include "api/api.h"
#include "api/locked_channel.h"
#include "mixer/devices.h"

namespace hostbass {
namespace {

// Setters check their arguments and then write to a pending copy of the 3D state: the mixer's for
// the listener and the factors, the channel's own for a source. Getters read the same pending
// copy, so they answer what was last set, whether or not it has been applied. Listener calls pass
// Device3d and hold Mutex3d while they touch the state; channel calls go through a LockedChannel
// and Channel3d instead. A setter that refuses its arguments changes nothing.
constexpr int kLeave = -1;
constexpr DWORD kFullCone = 360;

// 0 with the error set unless the device has 3D.
bool Device3d() {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(BASS_ERROR_INIT, false);
  if (!mixer.Has3d()) return Fail(BASS_ERROR_NO3D, false);
  return true;
}

// A channel made with the 3D flag on a device with 3D, which still has it.
bool Channel3d(const LockedChannel& channel) {
  if (!channel) return false;
  // The channel's own device is asked here, not TheMixer() as in Device3d.
  if (!channel->Is3d() || !DeviceMixer(channel->Device()).Has3d())
    return Fail(BASS_ERROR_NO3D, false);
  return true;
}

// A vector to take: null (leave it) or every coordinate finite.
bool Finite(const BASS_3DVECTOR* v) {
  // The null test has to come first, since the coordinates are read through the pointer. One NaN
  // or infinite coordinate refuses the whole vector.
  return v == nullptr || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

void Put(BASS_3DVECTOR* out, const BASS_3DVECTOR& value) {
  if (out != nullptr) *out = value;
}
void Take(const BASS_3DVECTOR* in, BASS_3DVECTOR& value) {
  if (in != nullptr) value = *in;
}

} // namespace

// Every check comes before the lock and the first write, so a refused call never leaves the
// listener half changed.
BOOL Api::Set3DPosition(const BASS_3DVECTOR* pos, const BASS_3DVECTOR* vel,
                        const BASS_3DVECTOR* front, const BASS_3DVECTOR* top) {
  if (!Device3d()) return 0;
  // The orientation takes both of its vectors or neither.
  if ((front == nullptr) != (top == nullptr)) return Fail(BASS_ERROR_ILLPARAM, 0);
  if (!Finite(pos) || !Finite(vel) || !Finite(front) || !Finite(top))
    return Fail(BASS_ERROR_ILLPARAM, 0);
  std::lock_guard lock(TheMixer().Mutex3d());
  Listener3d& listener = TheMixer().Pending3d();
  Take(pos, listener.position);
  Take(vel, listener.velocity);
  Take(front, listener.front);
  Take(top, listener.top);
  return 1;
}

BOOL Api::Get3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front,
                        BASS_3DVECTOR* top) {
  if (!Device3d()) return 0;
  std::lock_guard lock(TheMixer().Mutex3d());
  const Listener3d& listener = TheMixer().Pending3d();
  Put(pos, listener.position);
  Put(vel, listener.velocity);
  Put(front, listener.front);
  Put(top, listener.top);
  return 1;
}

// Negative factors (and a distance factor of 0) leave theirs as they are;
// the roll-off and Doppler factors go up to 10.
BOOL Api::Set3DFactors(float distf, float rollf, float doppf) {
  if (!Device3d()) return 0;
  // Without the finite test a NaN would slip through, as every comparison with it is false, and
  // the call would succeed without setting that factor. The distance factor has no upper limit.
  if (!std::isfinite(distf) || !std::isfinite(rollf) || !std::isfinite(doppf) || rollf > 10 ||
      doppf > 10)
    return Fail(BASS_ERROR_ILLPARAM, 0);
  std::lock_guard lock(TheMixer().Mutex3d());
  Listener3d& listener = TheMixer().Pending3d();
  // Zero is a real value for roll-off and Doppler but not for distance: factors of 0, 0 and -1
  // keep the distance factor, set the roll-off to 0 and keep the Doppler factor.
  if (distf > 0) listener.distanceFactor = distf;
  if (rollf >= 0) listener.rolloffFactor = rollf;
  if (doppf >= 0) listener.dopplerFactor = doppf;
  return 1;
}

BOOL Api::Get3DFactors(float* distf, float* rollf, float* doppf) {
  if (!Device3d()) return 0;
  std::lock_guard lock(TheMixer().Mutex3d());
  const Listener3d& listener = TheMixer().Pending3d();
  if (distf != nullptr) *distf = listener.distanceFactor;
  if (rollf != nullptr) *rollf = listener.rolloffFactor;
  if (doppf != nullptr) *doppf = listener.dopplerFactor;
  return 1;
}

void Api::Apply3D() {
  // There is no result to return, so a device without 3D shows only in the error that Device3d
  // sets.
  if (Device3d()) TheMixer().Apply3d();
}

BOOL Api::ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle,
                                 int oangle, float outvol) {
  LockedChannel channel(handle);
  if (!Channel3d(channel)) return 0;
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(outvol))
    return Fail(BASS_ERROR_ILLPARAM, 0);
  // The changes are made in a copy and checked together with the values that stay. With distances
  // 1 and 10 held, a call giving min 20 and max -1 makes 20 and 10, which is refused, and the
  // channel keeps 1 and 10.
  Source3d next = channel->Pending3d();
  if (mode != kLeave) next.mode = static_cast<DWORD>(mode);
  if (min >= 0) next.minDistance = min;
  if (max >= 0) next.maxDistance = max;
  // Only -1 means leave. Another negative angle, such as -2, turns into a huge DWORD in the cast
  // and fails the kFullCone check below.
  if (iangle != kLeave) next.insideAngle = static_cast<DWORD>(iangle);
  if (oangle != kLeave) next.outsideAngle = static_cast<DWORD>(oangle);
  if (outvol >= 0) next.outsideVolume = outvol;
  // Equal distances and equal angles pass. A minimum distance of 0 is taken above, not left as it
  // was, and so fails here.
  if (next.mode > BASS_3DMODE_OFF || !(next.minDistance > 0) ||
      !(next.maxDistance >= next.minDistance) || next.insideAngle > kFullCone ||
      next.outsideAngle > kFullCone || next.insideAngle > next.outsideAngle ||
      !(next.outsideVolume <= 1))
    return Fail(BASS_ERROR_ILLPARAM, 0);
  channel->Pending3d() = next;
  return 1;
}

BOOL Api::ChannelGet3DAttributes(DWORD handle, DWORD* mode, float* min, float* max, DWORD* iangle,
                                 DWORD* oangle, float* outvol) {
  LockedChannel channel(handle);
  if (!Channel3d(channel)) return 0;
  const Source3d& source = channel->Pending3d();
  if (mode != nullptr) *mode = source.mode;
  if (min != nullptr) *min = source.minDistance;
  if (max != nullptr) *max = source.maxDistance;
  if (iangle != nullptr) *iangle = source.insideAngle;
  if (oangle != nullptr) *oangle = source.outsideAngle;
  if (outvol != nullptr) *outvol = source.outsideVolume;
  return 1;
}

BOOL Api::ChannelSet3DPosition(DWORD handle, const BASS_3DVECTOR* pos, const BASS_3DVECTOR* orient,
                               const BASS_3DVECTOR* vel) {
  LockedChannel channel(handle);
  if (!Channel3d(channel)) return 0;
  if (!Finite(pos) || !Finite(orient) || !Finite(vel)) return Fail(BASS_ERROR_ILLPARAM, 0);
  // Each vector is taken or left by itself: a source has one orientation vector, so the listener's
  // rule about pairs has no counterpart here.
  Source3d& source = channel->Pending3d();
  Take(pos, source.position);
  Take(orient, source.orientation);
  Take(vel, source.velocity);
  return 1;
}

BOOL Api::ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient,
                               BASS_3DVECTOR* vel) {
  LockedChannel channel(handle);
  if (!Channel3d(channel)) return 0;
  const Source3d& source = channel->Pending3d();
  Put(pos, source.position);
  Put(orient, source.orientation);
  Put(vel, source.velocity);
  return 1;
}

} // namespace hostbass
