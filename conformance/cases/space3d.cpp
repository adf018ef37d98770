// 3D with and without BASS_Init's 3D flag, and the way a mod gets it while
// every other mod's channels play on: BASS_DEVICE_REINIT.
#include "cases/decoding.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::Case;
using conformance::ErrorOf;

// One position serves both the listener and the channels: these cases look at the error codes, not
// at what is heard.
const BASS_3DVECTOR kAhead{0, 0, 2};

// Each 3D call's error: 0 where it worked.
struct Errors3d {
  int position, factors, channel;
};

// Makes one call for the listener, one for the device's factors and one for the channel, and takes
// each error before the next call can replace it. The three are independent, so a refused listener
// call doesn't keep the channel's from being tried.
Errors3d Try3d(DWORD channel) {
  Errors3d errors{};
  errors.position = ErrorOf(!BASS_Set3DPosition(&kAhead, nullptr, nullptr, nullptr));
  // Only there to receive the factors; their values aren't looked at.
  float distf, rollf, doppf;
  errors.factors = ErrorOf(!BASS_Get3DFactors(&distf, &rollf, &doppf));
  errors.channel = ErrorOf(!BASS_ChannelSet3DPosition(channel, &kAhead, nullptr, nullptr));
  return errors;
}

// A mono 3D push stream to play; 0 where the device refuses one.
DWORD Stream3d() {
  return BASS_StreamCreate(conformance::kCaseRate, 1, BASS_SAMPLE_FLOAT | BASS_SAMPLE_3D,
                           STREAMPROC_PUSH, nullptr);
}

// On a device started without the 3D flag a device with 3D support may
// still do 3D; the host's device has none.
CONFORMANCE_CASE(space3d, without_the_3d_flag_3d_calls_answer_21) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const DWORD stream = Stream3d();
  const Errors3d errors = Try3d(stream);
  c.Note("3D on a device started without the 3D flag: the stream's error, the listener's, the "
         "factors', the channel's",
         "0, 21, 21, 21", "%d, %d, %d, %d", ErrorOf(stream == 0), errors.position, errors.factors,
         stream != 0 ? errors.channel : -1);
  BASS_StreamFree(stream);
}

// Everything made before the re-initialisation is kept as it was: a
// decoding stream's attribute, position and sync, a sample, a channel's 2D.
// On the suite's own device.
CONFORMANCE_CASE(space3d, reinit_with_the_3d_flag_keeps_every_channel) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  BASS_INFO before{};
  BASS_GetInfo(&before);
  const DWORD flags = before.initflags & ~DWORD(BASS_DEVICE_3D);
  const DWORD stream = conformance::PushedStream(4000, 2, 0.5f);
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PAN, -0.5f);
  conformance::SyncLog log;
  conformance::SyncTag tag{&log, 1};
  BASS_ChannelSetSync(stream, BASS_SYNC_POS, 3000 * 8, conformance::LogSync, &tag);
  conformance::Decoded(stream, 1000);
  const DWORD sample = BASS_SampleCreate(400, conformance::kCaseRate, 1, 1, 0);
  const DWORD flat = Stream3d(); // made without 3D: stays so
  const int error = ErrorOf(
      !BASS_Init(0, before.freq, flags | BASS_DEVICE_3D | BASS_DEVICE_REINIT, nullptr, nullptr));
  BASS_INFO after{};
  BASS_GetInfo(&after);
  if (error != 0 || (after.initflags & BASS_DEVICE_3D) == 0) {
    BASS_StreamFree(flat);
    BASS_StreamFree(stream);
    BASS_SampleFree(sample);
    c.Skip("BASS's no-sound device takes no 3D");
    return;
  }
  c.Check((after.initflags & BASS_DEVICE_3D) != 0 && after.freq == before.freq, "flags 0x%x, %u Hz",
          after.initflags, after.freq);
  float pan = 0;
  BASS_ChannelGetAttribute(stream, BASS_ATTRIB_PAN, &pan);
  const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  c.Check(pan == -0.5f && position == 1000 * 8, "stream kept: pan %.2f, at byte %llu", pan,
          static_cast<unsigned long long>(position));
  const size_t rest = conformance::Decoded(stream, 4000).size() / 2;
  c.Check(rest == 3000 && log.calls.size() == 1, "then %zu frames, %zu POS syncs", rest,
          log.calls.size());
  BASS_SAMPLE about{};
  const bool kept = BASS_SampleGetInfo(sample, &about);
  c.Check(kept && about.length == 400, "sample kept: %u bytes", about.length);
  const DWORD spatial = Stream3d();
  const Errors3d now = Try3d(spatial);
  c.Check(now.position == 0 && now.factors == 0 && now.channel == 0,
          "3D now: listener %d, factors %d, new channel %d", now.position, now.factors,
          now.channel);
  if (flat != 0) {
    const int old = ErrorOf(!BASS_ChannelSet3DPosition(flat, &kAhead, nullptr, nullptr));
    c.Check(old == BASS_ERROR_NO3D, "channel made before: error %d", old);
  }
  BASS_Apply3D();
  const int back =
      ErrorOf(!BASS_Init(0, before.freq, flags | BASS_DEVICE_REINIT, nullptr, nullptr));
  const Errors3d undone = Try3d(spatial);
  c.Check(back == 0 && undone.position == BASS_ERROR_NO3D && undone.channel == BASS_ERROR_NO3D,
          "REINIT without 3D: error %d, then listener %d, channel %d", back, undone.position,
          undone.channel);
  BASS_StreamFree(spatial);
  BASS_StreamFree(flat);
  BASS_StreamFree(stream);
  BASS_SampleFree(sample);
}

} // namespace

// The listener's factors, and a channel's mode, distances and cone, read
// back as set; -1 leaves a value as it is. On the suite's own device.
CONFORMANCE_CASE(space3d, factors_modes_and_cones_read_back) {
  conformance::OwnDevice device(c, conformance::kCaseRate, BASS_DEVICE_3D);
  if (!device.Ready()) return;
  const int set = ErrorOf(!BASS_Set3DFactors(2, 0.5f, 1.5f));
  float distf = 0, rollf = 0, doppf = 0;
  BASS_Get3DFactors(&distf, &rollf, &doppf);
  if (set == BASS_ERROR_NO3D) {
    c.Skip("BASS's no-sound device has no 3D");
    return;
  }
  c.Check(set == 0 && distf == 2 && rollf == 0.5f && doppf == 1.5f, "factors %.2f, %.2f, %.2f",
          distf, rollf, doppf);
  const DWORD stream = Stream3d();
  const int attributes =
      ErrorOf(!BASS_ChannelSet3DAttributes(stream, BASS_3DMODE_RELATIVE, 2, 50, 90, 180, 0.25f));
  BASS_ChannelSet3DAttributes(stream, -1, -1, 60, -1, -1, -1);
  DWORD mode = 9, iangle = 0, oangle = 0;
  float min = 0, max = 0, outvol = 0;
  BASS_ChannelGet3DAttributes(stream, &mode, &min, &max, &iangle, &oangle, &outvol);
  c.Check(attributes == 0 && mode == BASS_3DMODE_RELATIVE && min == 2 && max == 60 &&
              iangle == 90 && oangle == 180 && outvol == 0.25f,
          "mode %u, distances %.0f to %.0f, cone %u and %u degrees, outside %.2f", mode, min, max,
          iangle, oangle, outvol);
  BASS_StreamFree(stream);
}
