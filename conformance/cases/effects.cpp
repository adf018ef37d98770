// The effects: each parameter taken at both ends of its range and refused
// beyond them, and a removed effect's tail.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cases/decoding.h"
#include "suite.h"

namespace {

using conformance::Case;
using conformance::ErrorOf;

// One field of an effect's structure, its range as the DirectX 8 effect of
// the same name has it; `whole` for an int or DWORD field.
struct Field {
  DWORD type;
  const char* name;
  // Counted in 4-byte fields from the start of the structure, not in bytes: "volume time" at 2
  // lies at byte 8. An index that does not match the structure's layout would test another field
  // under this name.
  size_t index;
  bool whole;
  double low, high;
};

// Marks a field with no upper limit. It is recognised by ==, so a row must use this very constant.
// 1e30 still fits a float, which matters because the case writes it as a value too.
constexpr double kNoLimit = 1e30;

// The case walks these rows one by one and needs no code per effect, so a new parameter needs only
// a row here.
const Field kFields[] = {
    {BASS_FX_DX8_CHORUS, "chorus wet/dry", 0, false, 0, 100},
    {BASS_FX_DX8_CHORUS, "chorus depth", 1, false, 0, 100},
    {BASS_FX_DX8_CHORUS, "chorus feedback", 2, false, -99, 99},
    {BASS_FX_DX8_CHORUS, "chorus frequency", 3, false, 0, 10},
    {BASS_FX_DX8_CHORUS, "chorus waveform", 4, true, 0, 1},
    {BASS_FX_DX8_CHORUS, "chorus delay", 5, false, 0, 20},
    {BASS_FX_DX8_CHORUS, "chorus phase", 6, true, 0, 4},
    {BASS_FX_DX8_COMPRESSOR, "compressor gain", 0, false, -60, 60},
    {BASS_FX_DX8_COMPRESSOR, "compressor attack", 1, false, 0.01, 500},
    {BASS_FX_DX8_COMPRESSOR, "compressor release", 2, false, 50, 3000},
    {BASS_FX_DX8_COMPRESSOR, "compressor threshold", 3, false, -60, 0},
    {BASS_FX_DX8_COMPRESSOR, "compressor ratio", 4, false, 1, 100},
    {BASS_FX_DX8_COMPRESSOR, "compressor predelay", 5, false, 0, 4},
    {BASS_FX_DX8_DISTORTION, "distortion gain", 0, false, -60, 0},
    {BASS_FX_DX8_DISTORTION, "distortion edge", 1, false, 0, 100},
    {BASS_FX_DX8_DISTORTION, "distortion EQ centre", 2, false, 100, 8000},
    {BASS_FX_DX8_DISTORTION, "distortion EQ bandwidth", 3, false, 100, 8000},
    {BASS_FX_DX8_DISTORTION, "distortion lowpass", 4, false, 100, 8000},
    {BASS_FX_DX8_ECHO, "echo wet/dry", 0, false, 0, 100},
    {BASS_FX_DX8_ECHO, "echo feedback", 1, false, 0, 100},
    {BASS_FX_DX8_ECHO, "echo left delay", 2, false, 1, 2000},
    {BASS_FX_DX8_ECHO, "echo right delay", 3, false, 1, 2000},
    {BASS_FX_DX8_ECHO, "echo pan delay", 4, true, 0, 1},
    {BASS_FX_DX8_FLANGER, "flanger wet/dry", 0, false, 0, 100},
    {BASS_FX_DX8_FLANGER, "flanger depth", 1, false, 0, 100},
    {BASS_FX_DX8_FLANGER, "flanger feedback", 2, false, -99, 99},
    {BASS_FX_DX8_FLANGER, "flanger frequency", 3, false, 0, 10},
    {BASS_FX_DX8_FLANGER, "flanger waveform", 4, true, 0, 1},
    {BASS_FX_DX8_FLANGER, "flanger delay", 5, false, 0, 4},
    {BASS_FX_DX8_FLANGER, "flanger phase", 6, true, 0, 4},
    {BASS_FX_DX8_GARGLE, "gargle rate", 0, true, 1, 1000},
    {BASS_FX_DX8_GARGLE, "gargle shape", 1, true, 0, 1},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 room", 0, true, -10000, 0},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 room HF", 1, true, -10000, 0},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 rolloff", 2, false, 0, 10},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 decay time", 3, false, 0.1, 20},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 decay HF ratio", 4, false, 0.1, 2},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 reflections", 5, true, -10000, 1000},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 reflections delay", 6, false, 0, 0.3},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 reverb", 7, true, -10000, 2000},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 reverb delay", 8, false, 0, 0.1},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 diffusion", 9, false, 0, 100},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 density", 10, false, 0, 100},
    {BASS_FX_DX8_I3DL2REVERB, "I3DL2 HF reference", 11, false, 20, 20000},
    {BASS_FX_DX8_PARAMEQ, "EQ centre", 0, false, 80, 16000},
    {BASS_FX_DX8_PARAMEQ, "EQ bandwidth", 1, false, 1, 36},
    {BASS_FX_DX8_PARAMEQ, "EQ gain", 2, false, -15, 15},
    {BASS_FX_DX8_REVERB, "reverb in gain", 0, false, -96, 0},
    {BASS_FX_DX8_REVERB, "reverb mix", 1, false, -96, 0},
    {BASS_FX_DX8_REVERB, "reverb time", 2, false, 0.001, 3000},
    {BASS_FX_DX8_REVERB, "reverb HF ratio", 3, false, 0.001, 0.999},
    {BASS_FX_VOLUME, "volume target", 0, false, 0, kNoLimit},
    {BASS_FX_VOLUME, "volume time", 2, false, 0, kNoLimit},
    {BASS_FX_VOLUME, "volume curve", 3, true, 0, 1},
};

// `params` with one field set to `value`.
void Put(unsigned char* params, const Field& field, double value) {
  // The structures are treated as raw bytes so that one function serves all effects. The copies go
  // through memcpy because the byte buffer holds no int or float object to assign to.
  unsigned char* at = params + 4 * field.index;
  if (field.whole) {
    const auto n = static_cast<int32_t>(value);
    std::memcpy(at, &n, 4);
  } else {
    // Ends such as 0.1 have no exact float, so the effect is given the float nearest to the end
    // and has to take that.
    const auto f = static_cast<float>(value);
    std::memcpy(at, &f, 4);
  }
}

// Each end taken, and a step beyond each refused with 20; a float field
// refuses NaN too. A channel at 48 kHz lets the EQ's centre reach 16 kHz,
// below a third of its rate.
CONFORMANCE_CASE(effects, every_parameter_takes_its_range_and_refuses_beyond) {
  const DWORD stream = conformance::PushedStream(100, 2, 0.5f, false, 0, 48000);
  int wrong = 0, beyond = 0;
  for (const Field& field : kFields) {
    const DWORD fx = BASS_ChannelSetFX(stream, field.type, 0);
    unsigned char defaults[64] = {};
    BASS_FXGetParameters(fx, defaults);
    const double step =
        field.whole ? 1 : (field.high == kNoLimit ? 1 : field.high - field.low) / 100;
    const struct {
      double value;
      bool ok;
    } tries[] = {{field.low, true},
                 {field.high == kNoLimit ? field.low + 1e6 : field.high, true},
                 {field.low - step, false},
                 {field.high + step, field.high == kNoLimit},
                 {std::nan(""), field.whole}};
    for (const auto& attempt : tries) {
      if (field.whole && std::isnan(attempt.value)) continue;
      unsigned char params[64];
      std::memcpy(params, defaults, sizeof params);
      Put(params, field, attempt.value);
      const int error = ErrorOf(!BASS_FXSetParameters(fx, params));
      if (attempt.ok && error != 0) {
        ++wrong;
        c.Check(false, "%s %g: error %d", field.name, attempt.value, error);
      } else if (!attempt.ok && error != BASS_ERROR_ILLPARAM) {
        ++beyond;
      }
    }
    BASS_ChannelRemoveFX(stream, fx);
  }
  c.Check(wrong == 0, "%zu fields, each end taken", std::size(kFields));
  c.Note("values beyond each field's range, and NaN", "each refused with 20", "%s",
         beyond == 0 ? "each refused with 20" : (std::to_string(beyond) + " taken").c_str());
  BASS_StreamFree(stream);
}

// A decoding stream of a 50 ms tone, then `silence` frames and its end,
// through an echo 100 ms behind it.
struct Echoed {
  DWORD stream, fx;
};
Echoed EchoedTone(size_t silence) {
  const DWORD stream = conformance::PushedStream(conformance::Frames(50), 2, 0.5f, true);
  std::vector<float> frames(2 * silence, 0.0f);
  BASS_StreamPutData(stream, frames.data(),
                     static_cast<DWORD>(frames.size() * 4) | BASS_STREAMPROC_END);
  const DWORD fx = BASS_ChannelSetFX(stream, BASS_FX_DX8_ECHO, 0);
  const BASS_DX8_ECHO echo{50, 0, 100, 100, FALSE};
  BASS_FXSetParameters(fx, &echo);
  return {stream, fx};
}

// An echo 100 ms behind a 50 ms tone, removed 60 ms in. Whether a
// decoding channel plays the removed effect's tail out is left open: the
// host plays it out within one playback buffer (BASS_CONFIG_BUFFER).
CONFORMANCE_CASE(effects, a_removed_effect_plays_its_tail_out_within_one_buffer) {
  const auto [stream, fx] = EchoedTone(conformance::kCaseRate);
  conformance::Decoded(stream, conformance::Frames(60));
  const int removed = ErrorOf(!BASS_ChannelRemoveFX(stream, fx));
  const DWORD buffer = BASS_GetConfig(BASS_CONFIG_BUFFER);
  const std::vector<float> after = conformance::Decoded(stream, conformance::Frames(buffer + 100));
  const float echoed =
      conformance::Peak(after, 2 * conformance::Frames(40), 2 * conformance::Frames(90));
  const float left = conformance::Peak(after, 2 * conformance::Frames(buffer));
  c.Check(removed == 0, "removed (error %d)", removed);
  c.Note("a decoding channel's removed echo", "its echo after the removal, nothing a buffer later",
         "%s",
         echoed > 0.1f && left == 0 ? "its echo after the removal, nothing a buffer later"
         : echoed > 0.1f            ? "its echo after the removal, more a buffer later"
                                    : "no echo after the removal");
  BASS_StreamFree(stream);
}

} // namespace

namespace {

// A float stereo constant of 0.5, endless.
DWORD Half(HSTREAM, void* buffer, DWORD length, void*) {
  auto* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i)
    out[i] = 0.5f;
  return length;
}

void AddTenth(HDSP, DWORD, void* buffer, DWORD length, void*) {
  auto* data = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i)
    data[i] += 0.1f;
}

} // namespace

// A new effect holds the defaults of the DirectX 8 effect of its name.
CONFORMANCE_CASE(effects, a_new_effect_holds_its_defaults) {
  const DWORD stream = conformance::PushedStream(100, 2, 0.5f, false, 0, 48000);
  const struct {
    DWORD type;
    const char* name;
    std::vector<float> values; // the fields in order, whole ones as numbers too
    std::vector<bool> whole;
  } kDefaults[] = {
      {BASS_FX_DX8_CHORUS, "chorus", {50, 10, 25, 1.1f, 1, 16, 3}, {0, 0, 0, 0, 1, 0, 1}},
      {BASS_FX_DX8_COMPRESSOR, "compressor", {0, 10, 200, -20, 3, 4}, {0, 0, 0, 0, 0, 0}},
      {BASS_FX_DX8_ECHO, "echo", {50, 50, 500, 500, 0}, {0, 0, 0, 0, 1}},
      {BASS_FX_DX8_GARGLE, "gargle", {20, 0}, {1, 1}},
      {BASS_FX_DX8_PARAMEQ, "parametric EQ", {8000, 12, 0}, {0, 0, 0}},
  };
  for (const auto& d : kDefaults) {
    const DWORD fx = BASS_ChannelSetFX(stream, d.type, 0);
    unsigned char params[64] = {};
    const bool got = BASS_FXGetParameters(fx, params);
    std::string seen;
    bool same = got;
    for (size_t i = 0; i < d.values.size(); ++i) {
      float value;
      if (d.whole[i]) {
        int32_t n;
        std::memcpy(&n, params + 4 * i, 4);
        value = static_cast<float>(n);
      } else {
        std::memcpy(&value, params + 4 * i, 4);
      }
      same = same && std::fabs(value - d.values[i]) < 1e-3f;
      char item[24];
      snprintf(item, sizeof item, "%s%g", i == 0 ? "" : ", ", value);
      seen += item;
    }
    c.Check(same, "%s: %s", d.name, seen.c_str());
    BASS_ChannelRemoveFX(stream, fx);
  }
  BASS_StreamFree(stream);
}

// FXReset clears the echo's delay line: the echo of a tone played before
// it never comes.
CONFORMANCE_CASE(effects, fx_reset_clears_the_delay_line) {
  for (bool reset : {false, true}) {
    const auto [stream, fx] = EchoedTone(conformance::kCaseRate / 2);
    conformance::Decoded(stream, conformance::Frames(60));
    if (reset) BASS_FXReset(fx);
    const std::vector<float> after = conformance::Decoded(stream, conformance::Frames(200));
    const float echoed = conformance::Peak(after);
    c.Check(reset ? echoed == 0 : echoed > 0.1f, "%s: %.3f heard after the tone",
            reset ? "FXReset" : "no reset", echoed);
    BASS_StreamFree(stream);
  }
}

// Effects and DSPs run in descending priority: a DSP adding 0.1 before or
// after a volume effect of 0.5, as FXSetPriority moves the effect.
CONFORMANCE_CASE(effects, fx_set_priority_orders_effects_and_dsps) {
  const HSTREAM stream = BASS_StreamCreate(conformance::kCaseRate, 2,
                                           BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, Half, nullptr);
  BASS_ChannelSetDSP(stream, AddTenth, nullptr, 0);
  const HFX fx = BASS_ChannelSetFX(stream, BASS_FX_VOLUME, 1);
  const BASS_FX_VOLUME_PARAM half{0.5f, 0.5f, 0, 0};
  BASS_FXSetParameters(fx, &half);
  const float first = conformance::Decoded(stream, 256)[100];
  const int moved = ErrorOf(!BASS_FXSetPriority(fx, -1));
  const float second = conformance::Decoded(stream, 256)[100];
  c.Check(std::fabs(first - 0.35f) < 1e-3f, "the effect at priority 1, the DSP at 0: %.3f", first);
  c.Check(moved == 0 && std::fabs(second - 0.3f) < 1e-3f, "FXSetPriority -1 (error %d): %.3f",
          moved, second);
  BASS_StreamFree(stream);
}
