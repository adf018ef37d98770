// Samples at their most playbacks: which channel an override takes, or
// none without one.
#include <algorithm>
#include <string>

#include "cases/decoding.h"
#include "fixture_files.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::Case;
using conformance::ErrorOf;

// A silent mono sample of a second that plays at most twice.
DWORD TwoPlaybackSample(DWORD flags) {
  // Length is in bytes: 16-bit mono takes two a frame, so kCaseRate * 2 is one second. The 2
  // before the flags is the playback limit both cases rely on, since a third channel has to find a
  // place.
  return BASS_SampleCreate(conformance::kCaseRate * 2, conformance::kCaseRate, 1, 2, flags);
}

bool Has(DWORD sample, DWORD channel) {
  // Four slots are more than the two playbacks a sample here allows, so the list fits whole.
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
    // A channel taken is made anew under its own handle, or freed for a
    // new one.
    const bool hasFirst = Has(sample, first) && third != first,
               hasSecond = Has(sample, second) && third != second;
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
  // Both places were in use; this stop alone frees one. The "none" row above has the same setup
  // without a stop and expects NOCHAN.
  BASS_ChannelStop(first);
  const DWORD third = BASS_SampleGetChannel(sample, 0);
  // What became of the first handle isn't checked, only that the playing second was left alone.
  c.Check(third != 0 && Has(sample, second) && Has(sample, third), "third: %s",
          third != 0 ? "made" : "refused");
  BASS_SampleFree(sample);
}

} // namespace

// SampleLoad of a WAV in memory: its format in GetInfo, its data in
// GetData; SetData replaces the data, SetInfo the defaults that a new
// channel takes.
CONFORMANCE_CASE(samples, load_get_and_set_data_and_info) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const std::string wav = conformance::InfoWav();
  const HSAMPLE sample = BASS_SampleLoad(TRUE, wav.data(), 0, static_cast<DWORD>(wav.size()), 2, 0);
  c.Check(sample != 0, "SampleLoad from memory (error %d)", ErrorOf(sample == 0));
  if (sample == 0) return;
  BASS_SAMPLE info{};
  BASS_SampleGetInfo(sample, &info);
  const DWORD bytes = conformance::kInfoWavFrames * 4;
  c.Check(info.freq == 44100 && info.chans == 2 && info.length == bytes && info.max == 2,
          "GetInfo: %u Hz, %u channels, %u bytes, max %u", info.freq, info.chans, info.length,
          info.max);
  std::string data(info.length, '\0');
  const bool got = BASS_SampleGetData(sample, data.data());
  // The WAV's data chunk ends the file but for its LIST chunk.
  const size_t at = wav.find("data") + 8;
  c.Check(got && wav.compare(at, bytes, data) == 0, "GetData: %s",
          got && wav.compare(at, bytes, data) == 0 ? "the file's samples" : "other bytes");
  std::string ramp(info.length, '\0');
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<char>(i * 7);
  const bool set = BASS_SampleSetData(sample, ramp.data());
  BASS_SampleGetData(sample, data.data());
  c.Check(set && data == ramp, "SetData, then GetData: %s",
          set && data == ramp ? "the data set" : "other bytes");
  info.volume = 0.5f;
  info.pan = -0.25f;
  info.freq = 22050;
  const bool changed = BASS_SampleSetInfo(sample, &info);
  const HCHANNEL channel = BASS_SampleGetChannel(sample, 0);
  float volume = 0, pan = 0, freq = 0;
  BASS_ChannelGetAttribute(channel, BASS_ATTRIB_VOL, &volume);
  BASS_ChannelGetAttribute(channel, BASS_ATTRIB_PAN, &pan);
  BASS_ChannelGetAttribute(channel, BASS_ATTRIB_FREQ, &freq);
  c.Check(changed && volume == 0.5f && pan == -0.25f && freq == 22050,
          "SetInfo, then a new channel: volume %.2f, pan %.2f, %.0f Hz", volume, pan, freq);
  BASS_SampleFree(sample);
}

// max bounds the playbacks; NEW never takes an existing channel; STREAM
// makes a stream of the sample; mingap's effect is left open.
CONFORMANCE_CASE(samples, max_new_stream_and_mingap) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const HSAMPLE sample =
      BASS_SampleCreate(conformance::kCaseRate * 2, conformance::kCaseRate, 1, 1, 0);
  BASS_SAMPLE info{};
  BASS_SampleGetInfo(sample, &info);
  info.max = 2;
  BASS_SampleSetInfo(sample, &info);
  const HCHANNEL first = BASS_SampleGetChannel(sample, 0);
  const HCHANNEL again = BASS_SampleGetChannel(sample, 0);
  BASS_ChannelPlay(first, FALSE);
  BASS_ChannelPlay(again, FALSE);
  const int third = ErrorOf(BASS_SampleGetChannel(sample, 0) == 0);
  c.Check(first != 0 && again != 0 && third == BASS_ERROR_NOCHAN,
          "max 2: two channels, then error %d", third);
  BASS_ChannelStop(first);
  BASS_ChannelStop(again);
  const int atMax = ErrorOf(BASS_SampleGetChannel(sample, BASS_SAMCHAN_NEW) == 0);
  c.Check(atMax == BASS_ERROR_NOCHAN, "NEW with both stopped at max 2: error %d", atMax);
  BASS_ChannelFree(again);
  const HCHANNEL fresh = BASS_SampleGetChannel(sample, BASS_SAMCHAN_NEW);
  c.Check(fresh != 0 && fresh != first, "NEW with one stopped and one place free: %s",
          fresh == 0       ? "none"
          : fresh == first ? "the stopped one"
                           : "a new channel");
  BASS_SampleStop(sample);
  const HSTREAM stream = BASS_SampleGetChannel(sample, BASS_SAMCHAN_STREAM);
  BASS_CHANNELINFO channel{};
  BASS_ChannelGetInfo(stream, &channel);
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  c.Check(stream != 0 && (channel.ctype & BASS_CTYPE_STREAM) != 0 && length == info.length,
          "STREAM: type 0x%x, %llu bytes of the sample's %u", channel.ctype,
          static_cast<unsigned long long>(length), info.length);
  BASS_SampleFree(sample);

  const HSAMPLE gapped =
      BASS_SampleCreate(conformance::kCaseRate * 2, conformance::kCaseRate, 1, 4, 0);
  BASS_SampleGetInfo(gapped, &info);
  info.mingap = 1000;
  BASS_SampleSetInfo(gapped, &info);
  BASS_ChannelPlay(BASS_SampleGetChannel(gapped, 0), FALSE);
  const int soon = ErrorOf(BASS_SampleGetChannel(gapped, 0) == 0);
  c.Note("a second channel asked for at once with a mingap of 1000 ms (error)", "18", "%d", soon);
  BASS_SampleFree(gapped);
}
