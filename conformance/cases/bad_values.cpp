// Values no channel or device can take: infinities and NaN in every float
// parameter, conversions beyond a QWORD. BASS's documentation leaves open
// what it answers to most of them; the host refuses each with 20.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <cstdio>
#include <string>

#include "own_device.h"
#include "suite.h"

namespace {

constexpr float kInf = INFINITY;

// A constant 0.25 on both channels, as floats.
DWORD Quarter(HSTREAM, void* buffer, DWORD length, void*) {
  // Writes floats whatever the stream's format, so a case that checks decoded data must create its
  // stream with BASS_SAMPLE_FLOAT; the streams here without that flag serve only conversions and
  // level requests meant to be refused.
  float* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i)
    out[i] = 0.25f;
  // A full block each time, with no end flag, so the stream never ends.
  return length;
}

} // namespace

// Each float attribute refuses infinities and NaN, set or slid, and keeps
// its value; the data decoded afterwards is what it was.
CONFORMANCE_CASE(bad_values, attributes_refuse_infinity_and_nan) {
  const HSTREAM stream =
      BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, Quarter, nullptr);
  const struct {
    const char* name;
    DWORD attrib;
  } attribs[] = {{"FREQ", BASS_ATTRIB_FREQ},
                 {"VOL", BASS_ATTRIB_VOL},
                 {"PAN", BASS_ATTRIB_PAN},
                 {"VOLDSP", BASS_ATTRIB_VOLDSP}};
  const float bad[] = {kInf, -kInf, NAN};
  int accepted = 0;
  for (const auto& a : attribs) {
    float before = 0, after = 0;
    BASS_ChannelGetAttribute(stream, a.attrib, &before);
    for (float value : bad) {
      const BOOL set = BASS_ChannelSetAttribute(stream, a.attrib, value);
      const int setError = BASS_ErrorGetCode();
      const BOOL setEx = BASS_ChannelSetAttributeEx(stream, a.attrib, &value, sizeof value);
      const int exError = BASS_ErrorGetCode();
      const BOOL slid = BASS_ChannelSlideAttribute(stream, a.attrib, value, 100);
      const int slideError = BASS_ErrorGetCode();
      BASS_ChannelGetAttribute(stream, a.attrib, &after);
      const bool ok = !set && !setEx && !slid && setError == BASS_ERROR_ILLPARAM &&
                      exError == BASS_ERROR_ILLPARAM && slideError == BASS_ERROR_ILLPARAM &&
                      std::memcmp(&before, &after, sizeof after) == 0;
      if (!ok) ++accepted;
    }
  }
  c.Note("infinities and NaN set, set by SetAttributeEx or slid in FREQ, VOL, PAN and VOLDSP",
         "each refused with 20, the value kept", "%s",
         accepted == 0 ? "each refused with 20, the value kept" : "some taken");
  float data[256];
  const DWORD got = BASS_ChannelGetData(stream, data, sizeof data);
  bool clean = got == sizeof data;
  for (float v : data)
    clean = clean && v == 0.25f;
  c.Note("the decoded data after them", "0.25 as before", "%s",
         clean ? "0.25 as before" : "other values");
  BASS_StreamFree(stream);
}

// Seconds that no QWORD of bytes holds fail with 20 and answer -1.
CONFORMANCE_CASE(bad_values, seconds_beyond_a_qword) {
  const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Quarter, nullptr);
  const QWORD second = BASS_ChannelSeconds2Bytes(stream, 1);
  c.Check(second == 44100 * 4, "1 s = %llu bytes", static_cast<unsigned long long>(second));
  std::string answers;
  for (double seconds : {1e300, double(INFINITY), double(NAN), -1.0, 1e15}) {
    const QWORD bytes = BASS_ChannelSeconds2Bytes(stream, seconds);
    const int error = BASS_ErrorGetCode();
    char answer[64];
    snprintf(answer, sizeof answer, "%s%lld (%d)", answers.empty() ? "" : ", ",
             static_cast<long long>(bytes), bytes == ~QWORD(0) ? error : 0);
    answers += answer;
  }
  c.Note("Seconds2Bytes of 1e300, infinity, NaN, -1 and 1e15 s (error)",
         "-1 (20), -1 (20), -1 (20), -1 (20), -1 (20)", "%s", answers.c_str());
  BASS_StreamFree(stream);
}

// A device's volume and a level's length out of range; the volume on the
// suite's own device.
CONFORMANCE_CASE(bad_values, volume_and_level_length) {
  conformance::OwnDevice device(c);
  if (!device.Ready()) return;
  const float before = BASS_GetVolume();
  std::string answers;
  for (float volume : {kInf, NAN, -0.5f, 1.5f}) {
    const BOOL set = BASS_SetVolume(volume);
    answers += (answers.empty() ? "" : ", ") + std::to_string(set ? 0 : BASS_ErrorGetCode());
  }
  c.Note("the errors of SetVolume of infinity, NaN, -0.5 and 1.5", "20, 20, 20, 20", "%s",
         answers.c_str());
  c.Note("the volume after them", "as before", "%s",
         BASS_GetVolume() == before ? "as before" : "changed");
  const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Quarter, nullptr);
  float levels[2];
  answers.clear();
  for (float length : {kInf, NAN, -1.0f, 0.0f}) {
    const BOOL got = BASS_ChannelGetLevelEx(stream, levels, length, BASS_LEVEL_STEREO);
    answers += (answers.empty() ? "" : ", ") + std::to_string(got ? 0 : BASS_ErrorGetCode());
  }
  c.Note("the errors of GetLevelEx of infinity, NaN, -1 and 0 s", "20, 20, 20, 20", "%s",
         answers.c_str());
  BASS_StreamFree(stream);
}

// A sample's defaults and an effect's parameters take no infinity or NaN.
CONFORMANCE_CASE(bad_values, sample_defaults_and_effect_parameters) {
  const HSAMPLE sample = BASS_SampleCreate(400, 44100, 1, 1, 0);
  BASS_SAMPLE good{};
  BASS_SampleGetInfo(sample, &good);
  const struct {
    const char* name;
    float BASS_SAMPLE::*field;
    float value;
  } samples[] = {{"volume NaN", &BASS_SAMPLE::volume, NAN},
                 {"pan infinity", &BASS_SAMPLE::pan, kInf},
                 {"mindist infinity", &BASS_SAMPLE::mindist, kInf},
                 {"maxdist NaN", &BASS_SAMPLE::maxdist, NAN},
                 {"outvol -infinity", &BASS_SAMPLE::outvol, -kInf}};
  std::string answers;
  for (const auto& s : samples) {
    BASS_SAMPLE info = good;
    info.*s.field = s.value;
    const BOOL set = BASS_SampleSetInfo(sample, &info);
    answers += (answers.empty() ? "" : ", ") + std::to_string(set ? 0 : BASS_ErrorGetCode());
  }
  c.Note("the errors of SampleSetInfo of a NaN volume, an infinite pan and mindist, a NaN "
         "maxdist, an outvol of -infinity",
         "20, 20, 20, 20, 20", "%s", answers.c_str());
  BASS_SampleFree(sample);

  const HSTREAM stream =
      BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, Quarter, nullptr);
  const HFX fx = BASS_ChannelSetFX(stream, BASS_FX_VOLUME, 0);
  const BASS_FX_VOLUME_PARAM bad[] = {{kInf, -1, 0, 0}, {1, NAN, 0, 0}, {1, -1, kInf, 0}};
  int taken = 0;
  for (const BASS_FX_VOLUME_PARAM& p : bad)
    if (BASS_FXSetParameters(fx, &p) || BASS_ErrorGetCode() != BASS_ERROR_ILLPARAM) ++taken;
  c.Note("a volume effect's target, level and time of infinity or NaN", "each refused with 20",
         "%s", taken == 0 ? "each refused with 20" : "some taken");
  BASS_StreamFree(stream);
}
