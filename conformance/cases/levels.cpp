// Levels and spectra of a known signal on decoding channels: each level
// flag, and every FFT size and flag, by the figures they answer.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cases/decoding.h"
#include "suite.h"

namespace {

using conformance::kCaseRate;

// A float stereo signal: a sine at kHz (a bin's centre at every FFT size:
// the 64th of the rate), amplitude `left` and `right`, plus `dc`; a
// constant where kHz is 0.
struct Signal {
  double hz, left, right, dc;
  double phase = 0;
};
constexpr double kHz = kCaseRate / 64.0;

DWORD SignalProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* s = static_cast<Signal*>(user);
  auto* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 8; ++i) {
    const double wave = s->hz == 0 ? 1 : std::sin(2 * M_PI * s->phase);
    s->phase += s->hz / kCaseRate;
    out[2 * i] = static_cast<float>(s->left * wave + s->dc);
    out[2 * i + 1] = static_cast<float>(s->right * wave + s->dc);
  }
  return length;
}

HSTREAM Decoding(Signal& signal) {
  return BASS_StreamCreate(kCaseRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, SignalProc,
                           &signal);
}

bool Near(double value, double wanted, double within = 0.01) {
  return std::fabs(value - wanted) <= within;
}

} // namespace

// GetLevel: 0.5 and 0.25 as 16384 and 8192; LevelEx's STEREO, RMS and
// VOLPAN; NOREMOVE leaves the data where it is.
CONFORMANCE_CASE(levels, level_flags_on_a_known_signal) {
  Signal constant{0, 0.5, 0.25, 0};
  const HSTREAM stream = Decoding(constant);
  const DWORD level = BASS_ChannelGetLevel(stream);
  c.Check(level != DWORD(-1) && std::abs(int(level & 0xFFFF) - 16384) <= 2 &&
              std::abs(int(level >> 16) - 8192) <= 2,
          "GetLevel: left %u, right %u", level & 0xFFFF, level >> 16);
  float sides[2] = {};
  BASS_ChannelGetLevelEx(stream, sides, 0.02f, BASS_LEVEL_STEREO);
  c.Check(Near(sides[0], 0.5) && Near(sides[1], 0.25), "STEREO: %.3f, %.3f", sides[0], sides[1]);
  float mono = 0;
  BASS_ChannelGetLevelEx(stream, &mono, 0.02f, BASS_LEVEL_MONO);
  c.Note("the MONO level of sides at 0.5 and 0.25", "0.500", "%.3f", mono);
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.5f);
  BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PAN, 0);
  BASS_ChannelGetLevelEx(stream, sides, 0.02f, BASS_LEVEL_STEREO);
  c.Check(Near(sides[0], 0.5) && Near(sides[1], 0.25), "VOL 0.5 without VOLPAN: %.3f, %.3f",
          sides[0], sides[1]);
  BASS_ChannelGetLevelEx(stream, sides, 0.02f, BASS_LEVEL_STEREO | BASS_LEVEL_VOLPAN);
  c.Check(Near(sides[0], 0.25) && Near(sides[1], 0.125), "VOL 0.5 with VOLPAN: %.3f, %.3f",
          sides[0], sides[1]);
  const QWORD before = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  BASS_ChannelGetLevelEx(stream, sides, 0.02f, BASS_LEVEL_STEREO | BASS_LEVEL_NOREMOVE);
  const QWORD kept = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  BASS_ChannelGetLevelEx(stream, sides, 0.02f, BASS_LEVEL_STEREO);
  const QWORD taken = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  c.Check(kept == before && taken == before + 8 * conformance::Frames(20),
          "NOREMOVE: position %llu then %llu; without it %llu",
          static_cast<unsigned long long>(before), static_cast<unsigned long long>(kept),
          static_cast<unsigned long long>(taken));
  BASS_StreamFree(stream);

  Signal sine{kHz, 0.5, 0.5, 0};
  const HSTREAM wave = Decoding(sine);
  BASS_ChannelGetLevelEx(wave, sides, 0.02f, BASS_LEVEL_STEREO);
  const float peak = sides[0];
  BASS_ChannelGetLevelEx(wave, sides, 0.02f, BASS_LEVEL_STEREO | BASS_LEVEL_RMS);
  c.Check(Near(peak, 0.5) && Near(sides[0], 0.5 / std::sqrt(2.0)),
          "a sine of 0.5: peak %.3f, RMS %.3f", peak, sides[0]);
  BASS_StreamFree(wave);
}

// Every FFT size: its count of values, and the sine in its bin; each flag:
// INDIVIDUAL doubles them for two channels, COMPLEX answers the whole
// result as pairs, NYQUIST
// one more, NOWINDOW keeps the sine in its bin, REMOVEDC takes the offset
// out of bin 0.
CONFORMANCE_CASE(levels, every_fft_size_and_flag) {
  const struct {
    const char* name;
    DWORD flags;
    size_t (*values)(size_t size);
  } kinds[] = {
      {"plain", 0, [](size_t n) { return n / 2; }},
      {"INDIVIDUAL", BASS_DATA_FFT_INDIVIDUAL, [](size_t n) { return n; }},
      // The whole result, real and imaginary parts: four times as many.
      {"COMPLEX", BASS_DATA_FFT_COMPLEX, [](size_t n) { return 2 * n; }},
      {"NYQUIST", BASS_DATA_FFT_NYQUIST, [](size_t n) { return n / 2 + 1; }},
      {"NOWINDOW", BASS_DATA_FFT_NOWINDOW, [](size_t n) { return n / 2; }},
  };
  int wrong = 0;
  for (DWORD fft = 0; fft < 8; ++fft) {
    const size_t size = size_t(256) << fft;
    for (const auto& kind : kinds) {
      Signal sine{kHz, 0.5, 0.5, 0};
      const HSTREAM stream = Decoding(sine);
      std::vector<float> bins(2 * size + 1, -1.0f);
      const DWORD got =
          BASS_ChannelGetData(stream, bins.data(), (BASS_DATA_FFT256 + fft) | kind.flags);
      const size_t values = kind.values(size);
      // The magnitudes, one per bin of the first channel.
      std::vector<float> magnitude;
      for (size_t i = 0; i < size / 2; ++i) {
        if (kind.flags == BASS_DATA_FFT_COMPLEX)
          magnitude.push_back(std::hypot(bins[2 * i], bins[2 * i + 1]));
        else if (kind.flags == BASS_DATA_FFT_INDIVIDUAL)
          magnitude.push_back(bins[2 * i]);
        else
          magnitude.push_back(bins[i]);
      }
      size_t top = 0;
      for (size_t i = 1; i < magnitude.size(); ++i)
        if (magnitude[i] > magnitude[top]) top = i;
      const bool ok = got == values * sizeof(float) && bins[values] == -1.0f && top == size / 64;
      if (!ok) {
        ++wrong;
        c.Check(false, "FFT %zu %s: %d bytes (%zu values), peak in bin %zu of %zu", size, kind.name,
                int(got), values, top, size / 64);
      }
      BASS_StreamFree(stream);
    }
  }
  c.Check(wrong == 0, "8 sizes by 5 kinds, each with its count and the sine in bin size/64");
  for (DWORD flags : {0u, DWORD(BASS_DATA_FFT_REMOVEDC)}) {
    Signal offset{kHz, 0.25, 0.25, 0.25};
    const HSTREAM stream = Decoding(offset);
    float bins[512];
    BASS_ChannelGetData(stream, bins, BASS_DATA_FFT1024 | flags);
    c.Check(flags != 0 ? bins[0] < 0.01f : bins[0] > 0.05f, "an offset of 0.25 %s: bin 0 %.4f",
            flags != 0 ? "with REMOVEDC" : "without it", bins[0]);
    BASS_StreamFree(stream);
  }
}
