// Values no channel or device can take stay out: infinities and NaN in
// every float parameter, conversions beyond a QWORD, sizes beyond memory.
#include <cmath>
#include <cstdint>
#include <cstring>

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
  // Counts the pairs that failed in any way, a wrong error code or a changed value included, not
  // only those that were taken.
  int accepted = 0;
  for (const auto& a : attribs) {
    float before = 0, after = 0;
    // Read once for each attribute, before the first bad value, so a value that gets in also fails
    // the pairs after it.
    BASS_ChannelGetAttribute(stream, a.attrib, &before);
    for (float value : bad) {
      const BOOL set = BASS_ChannelSetAttribute(stream, a.attrib, value);
      // Each code is read straight after its call, since the next BASS call may replace it.
      const int setError = BASS_ErrorGetCode();
      const BOOL setEx = BASS_ChannelSetAttributeEx(stream, a.attrib, &value, sizeof value);
      const int exError = BASS_ErrorGetCode();
      const BOOL slid = BASS_ChannelSlideAttribute(stream, a.attrib, value, 100);
      const int slideError = BASS_ErrorGetCode();
      BASS_ChannelGetAttribute(stream, a.attrib, &after);
      // All three ways in must fail with the same code. The values are compared as bits, so even a
      // change from 0 to -0 would count.
      const bool ok = !set && !setEx && !slid && setError == BASS_ERROR_ILLPARAM &&
                      exError == BASS_ERROR_ILLPARAM && slideError == BASS_ERROR_ILLPARAM &&
                      std::memcmp(&before, &after, sizeof after) == 0;
      if (!ok) {
        ++accepted;
        c.Check(false, "%s %g: set %d (%d), ex %d (%d), slide %d (%d), now %g", a.name, value, set,
                setError, setEx, exError, slid, slideError, after);
      }
    }
  }
  c.Check(accepted == 0, "12 attribute and value pairs, each refused with 20");
  float data[256];
  // 256 floats are 1024 bytes, or 128 stereo frames. No BASS_DATA_FLOAT is needed, as the stream
  // itself is float.
  const DWORD got = BASS_ChannelGetData(stream, data, sizeof data);
  bool clean = got == sizeof data;
  // The exact comparison relies on volume and pan still being at their defaults, which leave 0.25
  // as it is; a NaN in the data fails it too.
  for (float v : data)
    clean = clean && v == 0.25f;
  c.Check(clean, "decoded data %s", clean ? "unchanged (0.25)" : "changed");
  BASS_StreamFree(stream);
}

// Seconds that no QWORD of bytes holds fail with 20 and answer -1.
CONFORMANCE_CASE(bad_values, seconds_beyond_a_qword) {
  const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Quarter, nullptr);
  // Without the float flag the stream is 16-bit: 44100 frames of 2 channels of 2 bytes make 176400
  // bytes.
  const QWORD second = BASS_ChannelSeconds2Bytes(stream, 1);
  c.Check(second == 44100 * 4, "1 s = %llu bytes", static_cast<unsigned long long>(second));
  // 1e15 s is the least obvious one: times 176400 it is about 1.76e20 bytes, while a QWORD ends
  // near 1.84e19.
  for (double seconds : {1e300, double(INFINITY), double(NAN), -1.0, 1e15}) {
    const QWORD bytes = BASS_ChannelSeconds2Bytes(stream, seconds);
    const int error = BASS_ErrorGetCode();
    // The answer has all bits set, which the signed cast prints as -1.
    c.Check(bytes == ~QWORD(0) && error == BASS_ERROR_ILLPARAM, "%g s = %lld, error %d", seconds,
            static_cast<long long>(bytes), error);
  }
  BASS_StreamFree(stream);
}

// A sample of nearly 4 GB is refused before anything is allocated.
CONFORMANCE_CASE(bad_values, sample_beyond_memory) {
  // 4294967280 bytes, 16 short of 4 GiB and still a whole number of 4-byte frames, so the length
  // is not refused for a broken frame.
  const HSAMPLE sample = BASS_SampleCreate(0xFFFFFFF0u, 44100, 2, 1, 0);
  const int error = BASS_ErrorGetCode();
  c.Check(sample == 0 && error == BASS_ERROR_MEM, "SampleCreate(0xFFFFFFF0) = %u, error %d", sample,
          error);
  if (sample != 0) BASS_SampleFree(sample);
  // The limit is on the float form, which is twice the size of 16-bit data: 1 GiB given becomes 2
  // GiB kept.
  c.Choice("a sample is refused with 1 when its data, kept as floats, passes 2 GiB");
}

// The device's volume and a level's length take finite values in range.
CONFORMANCE_CASE(bad_values, volume_and_level_length) {
  const float before = BASS_GetVolume();
  // Both non-finite values and finite ones on either side of the range from 0 to 1.
  for (float volume : {kInf, NAN, -0.5f, 1.5f}) {
    const BOOL set = BASS_SetVolume(volume);
    const int error = BASS_ErrorGetCode();
    c.Check(!set && error == BASS_ERROR_ILLPARAM, "SetVolume(%g) = %d, error %d", volume, set,
            error);
  }
  // Exact equality is meant: refused calls must leave the volume untouched.
  c.Check(BASS_GetVolume() == before, "volume still %g", BASS_GetVolume());
  BASS_SetVolume(before); // should one have been taken
  const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, Quarter, nullptr);
  float levels[2];
  // A length of 0 is refused as well, so the range is open at its lower end.
  for (float length : {kInf, NAN, -1.0f, 0.0f}) {
    const BOOL got = BASS_ChannelGetLevelEx(stream, levels, length, BASS_LEVEL_STEREO);
    const int error = BASS_ErrorGetCode();
    c.Check(!got && error == BASS_ERROR_ILLPARAM, "GetLevelEx(%g s) = %d, error %d", length, got,
            error);
  }
  BASS_StreamFree(stream);
}

// A sample's defaults and an effect's parameters take no infinity or NaN.
CONFORMANCE_CASE(bad_values, sample_defaults_and_effect_parameters) {
  const HSAMPLE sample = BASS_SampleCreate(400, 44100, 1, 1, 0);
  BASS_SAMPLE good{};
  // The sample's own settings are the base of each attempt, so that a refusal can only come from
  // the one field changed.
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
  for (const auto& s : samples) {
    // A fresh copy each time, or the bad field of one row would carry over into the next.
    BASS_SAMPLE info = good;
    info.*s.field = s.value;
    const BOOL set = BASS_SampleSetInfo(sample, &info);
    const int error = BASS_ErrorGetCode();
    c.Check(!set && error == BASS_ERROR_ILLPARAM, "SampleSetInfo(%s) = %d, error %d", s.name, set,
            error);
  }
  BASS_SampleFree(sample);

  const HSTREAM stream =
      BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, Quarter, nullptr);
  const HFX fx = BASS_ChannelSetFX(stream, BASS_FX_VOLUME, 0);
  // Each row spoils one field, in the order target, level and time, and keeps the others finite.
  const BASS_FX_VOLUME_PARAM bad[] = {{kInf, -1, 0, 0}, {1, NAN, 0, 0}, {1, -1, kInf, 0}};
  int taken = 0;
  // The error code is looked at only when the call failed; a success and a failure with another
  // code both count as taken.
  for (const BASS_FX_VOLUME_PARAM& p : bad)
    if (BASS_FXSetParameters(fx, &p) || BASS_ErrorGetCode() != BASS_ERROR_ILLPARAM) ++taken;
  c.Check(taken == 0, "volume effect: %d of 3 target, level and time of infinity or NaN taken",
          taken);
  // Freeing the stream frees its effect with it.
  BASS_StreamFree(stream);
}
