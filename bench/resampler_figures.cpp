// The resampler's figures over the whole band: stepped sines from 0.5 to
// 20 kHz going up in rate, down, and at twice their pitch, measured as the
// resampler's test does (what comes out beside the tone, against the tone
// where it lies in the output's band, else against the tone that went in),
// for each of the host's qualities, OpenAL Soft's resamplers and libsoxr's
// high quality (Debian's libsoxr-dev) as a reference.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mix_case.h"
#include "tone_purity.h"

namespace {

std::vector<float> SoxrPlays(const Conversion& c, double hz) {
  const double inRate = c.inRate * static_cast<double>(c.pitch);
  const size_t frames = static_cast<size_t>(kPurityFrames * inRate / c.outRate) + 1024;
  std::vector<float> in(frames);
  // The sine at its own rate, taken at the pitch's rate: the same samples.
  for (size_t f = 0; f < frames; ++f)
    in[f] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / c.inRate));
  std::vector<float> out(kPurityFrames + 1024);
  size_t done = 0;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  if (soxr_oneshot(inRate, c.outRate, 1, in.data(), frames, nullptr, out.data(), out.size(), &done,
                   nullptr, &quality, nullptr) != nullptr ||
      done < kPurityFrames)
    return {};
  out.resize(kPurityFrames);
  return out;
}

// Beside the tone, in dB, or +1 when the engine gave nothing.
double Beside(const Conversion& c, const std::vector<float>& out, size_t channels, double hz) {
  if (out.empty()) return 1;
  const ToneSpectrum spectrum(out, channels, 0, kPurityFrom, c.outRate);
  const double played = hz * static_cast<double>(c.pitch), half = 20 * std::log10(0.5);
  const double tone = spectrum.ToneDb(played) - half, worst = spectrum.WorstBesideDb(played) - half;
  return worst - (played < c.outRate / 2.0 ? std::min(0.0, tone) : 0.0);
}

} // namespace

void PrintResamplerFigures() {
  const struct {
    const char* name;
    Conversion c;
  } conversions[] = {{"44.1 to 48 kHz", {44100, 48000, 1}},
                     {"48 to 44.1 kHz", {48000, 44100, 1}},
                     {"44.1 to 48 kHz at pitch x2", {44100, 48000, 2}}};
  const struct {
    const char* name;
    int quality;           // the host's, or
    const char* resampler; // OpenAL Soft's, or libsoxr when neither
  } engines[] = {{"host linear (SRC 0)", 0, nullptr},
                 {"host 8-point sinc (SRC 1)", 1, nullptr},
                 {"host 16-point sinc (SRC 2)", 2, nullptr},
                 {"host 32-point sinc (SRC 3)", 3, nullptr},
                 {"OpenAL Linear", -1, "Linear"},
                 {"OpenAL 11th order Sinc", -1, "11th order Sinc"},
                 {"OpenAL 23rd order Sinc", -1, "23rd order Sinc"},
                 {"libsoxr HQ", -1, nullptr}};
  printf("the resampler over stepped sines from 0.5 to 20 kHz, worst beside the tone in dB "
         "(against the tone in the output's band, else against the tone that went in; goals at "
         "SRC 1: -60 to 18 kHz going down and at pitch x2; at SRC 3: -90):\n");
  const double columns[] = {1000, 4000, 8000, 10000, 12000, 14000, 16000, 18000, 20000};
  for (const auto& conversion : conversions) {
    const Conversion& c = conversion.c;
    printf("  %s%*s", conversion.name, 27 - static_cast<int>(std::string(conversion.name).size()),
           "");
    for (double hz : columns)
      printf(" %5.0fk", hz / 1000);
    printf("  worst to 16k, 18k, 20k\n");
    const double bin = c.outRate / static_cast<double>(ToneSpectrum::kN) / c.pitch;
    for (const auto& e : engines) {
      std::vector<double> beside; // at 0.5, 1, ... 20 kHz
      for (double step = 500; step <= 20000; step += 500) {
        const double hz = std::round(step / bin) * bin;
        const std::vector<float> sine = PuritySine(c, hz);
        if (e.quality >= 0)
          beside.push_back(Beside(c, HostPlays(c, sine, e.quality), 2, hz));
        else if (e.resampler != nullptr)
          beside.push_back(Beside(c, OpenAlPlays(c, sine, e.resampler), 2, hz));
        else
          beside.push_back(Beside(c, SoxrPlays(c, hz), 1, hz));
      }
      printf("    %-27s", e.name);
      for (double hz : columns)
        printf(" %6.0f", beside[static_cast<size_t>(hz / 500) - 1]);
      auto worstTo = [&](double top) {
        return *std::max_element(beside.begin(), beside.begin() + static_cast<long>(top / 500));
      };
      printf("  %6.0f %6.0f %6.0f\n", worstTo(16000), worstTo(18000), worstTo(20000));
    }
  }
}
