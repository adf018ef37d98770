// Samples at their most playbacks: which channel an override takes, or
// none without one.
#include <algorithm>

#include "cases/decoding.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::Case;
using conformance::ErrorOf;

// A silent mono sample of a second that plays at most twice.
DWORD TwoPlaybackSample(DWORD flags) {
  return BASS_SampleCreate(conformance::kCaseRate * 2, conformance::kCaseRate, 1, 2, flags);
}

bool Has(DWORD sample, DWORD channel) {
  DWORD channels[4] = {};
  const DWORD n = BASS_SampleGetChannels(sample, channels);
  return std::find(channels, channels + std::min<DWORD>(n, 4), channel) != channels + n;
}

// Each override's measure points at one of two playbacks: the second is
// quieter and further from the listener, the first further into its data.
// On the suite's own device, with 3D for OVER_DIST.
CONFORMANCE_CASE(samples, overrides_take_the_channel_that_deserves_its_place_least) {
  conformance::OwnDevice device(c, conformance::kCaseRate, BASS_DEVICE_3D);
  if (!device.Ready()) return;
  const BASS_3DVECTOR near{0, 0, 2}, far{0, 0, 20};
  const struct {
    const char* name;
    DWORD flags;
    bool takesFirst;
    bool documented;
  } overrides[] = {{"OVER_VOL", BASS_SAMPLE_OVER_VOL, false, true},
                   {"OVER_POS", BASS_SAMPLE_OVER_POS, true, false},
                   {"OVER_DIST", BASS_SAMPLE_OVER_DIST | BASS_SAMPLE_3D, false, false},
                   {"none", 0, false, true}};
  for (const auto& over : overrides) {
    const DWORD sample = TwoPlaybackSample(over.flags);
    if (sample == 0 && (over.flags & BASS_SAMPLE_3D) != 0) {
      c.Skip("BASS's no-sound device has no 3D");
      return;
    }
    const DWORD first = BASS_SampleGetChannel(sample, 0);
    const DWORD second = BASS_SampleGetChannel(sample, 0);
    BASS_ChannelSetAttribute(second, BASS_ATTRIB_VOL, 0.25f);
    BASS_ChannelSetPosition(first, conformance::kCaseRate, BASS_POS_BYTE);
    BASS_ChannelSet3DPosition(first, &near, nullptr, nullptr);
    BASS_ChannelSet3DPosition(second, &far, nullptr, nullptr);
    BASS_Apply3D();
    BASS_ChannelPlay(first, FALSE);
    BASS_ChannelPlay(second, FALSE);
    const DWORD third = BASS_SampleGetChannel(sample, 0);
    const int error = ErrorOf(third == 0);
    const bool hasFirst = Has(sample, first), hasSecond = Has(sample, second);
    const char* taken = !hasFirst && hasSecond   ? "took the first"
                        : hasFirst && !hasSecond ? "took the second"
                                                 : "took none or both";
    if (over.flags == 0)
      c.Check(error == BASS_ERROR_NOCHAN && hasFirst && hasSecond, "%s: error %d", over.name,
              error);
    else if (over.documented)
      c.Check(third != 0 && Has(sample, third) && hasFirst != over.takesFirst &&
                  hasSecond == over.takesFirst,
              "%s: %s", over.name, taken);
    else {
      c.Check(third != 0 && Has(sample, third) && hasFirst != hasSecond, "%s: a new playback, %s",
              over.name, taken);
      c.Note(over.flags == BASS_SAMPLE_OVER_POS
                 ? "the playback OVER_POS takes: the one further into its data, or the other"
                 : "the playback OVER_DIST takes: the one further from the listener, or the other",
             over.takesFirst ? "took the first" : "took the second", "%s", taken);
    }
    BASS_SampleFree(sample);
  }
}

// A stopped playback gives its place with no override.
CONFORMANCE_CASE(samples, a_stopped_channel_gives_its_place) {
  const DWORD sample = TwoPlaybackSample(0);
  const DWORD first = BASS_SampleGetChannel(sample, 0);
  const DWORD second = BASS_SampleGetChannel(sample, 0);
  BASS_ChannelPlay(first, FALSE);
  BASS_ChannelPlay(second, FALSE);
  BASS_ChannelStop(first);
  const DWORD third = BASS_SampleGetChannel(sample, 0);
  c.Check(third != 0 && Has(sample, second) && Has(sample, third), "third: %s",
          third != 0 ? "made" : "refused");
  BASS_SampleFree(sample);
}

} // namespace
