#include "mix_case.h"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bass/bass_types.h"
#include "bass_host.h"

std::vector<int16_t> CaseSamples(const MixCase& c) {
  std::vector<int16_t> s(static_cast<size_t>(c.sourceRate) * c.channels);
  for (int f = 0; f < c.sourceRate; ++f)
    for (int ch = 0; ch < c.channels; ++ch) {
      // Both tones make a whole number of cycles in the one second generated, so a looping stream
      // wraps without a click.
      const double hz = ch == 0 ? 441.0 : 1000.0;
      s[static_cast<size_t>(f * c.channels + ch)] =
          static_cast<int16_t>(std::lrint(16000 * std::sin(2 * M_PI * hz * f / c.sourceRate)));
    }
  return s;
}

std::string CaseWav(const MixCase& c) {
  const std::vector<int16_t> s = CaseSamples(c);
  const uint32_t data = static_cast<uint32_t>(s.size() * 2);
  std::string w;
  // Writes the low `bytes` bytes of v, lowest first, as RIFF wants.
  auto put = [&w](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      w.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  w += "RIFF";
  // The RIFF size leaves out its own 8 bytes of the 44-byte header: 44.1 kHz stereo has 176400
  // bytes of data and writes 176436.
  put(36 + data, 4);
  w += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(static_cast<uint32_t>(c.channels), 2);
  put(static_cast<uint32_t>(c.sourceRate), 4);
  put(static_cast<uint32_t>(c.sourceRate * c.channels * 2), 4);
  put(static_cast<uint32_t>(c.channels * 2), 2);
  put(16, 2);
  w += "data";
  put(data, 4);
  w.append(reinterpret_cast<const char*>(s.data()), data);
  return w;
}

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps on their own are counted only in hblkhd, hence the sum.
  return info.uordblks + info.hblkhd;
}

namespace {

constexpr DWORD kLoop = 0x4;

// Where the i-th of n sources stands: 2 m away, around the listener.
BASS_3DVECTOR PlaceOf(int i, int n) {
  // The half step puts a lone source at angle pi, x = -2, fully to one side.
  const double a = 2 * M_PI * (i + 0.5) / n;
  return {static_cast<float>(2 * std::cos(a)), 0, static_cast<float>(2 * std::sin(a))};
}

} // namespace

MixResult HostMix(const MixCase& c, int streams, double audioSeconds, int quality) {
  MixResult r;
  const size_t heap = HeapInUse();
  // "No sound", rendered on demand alone while a file is named: like
  // OpenAL's loopback device, no sink.
  setenv("SONARCH_BASS_OUTPUT", "/dev/null", 1);
  if (!BASS_Init(0, kOutRate, c.placed ? BASS_DEVICE_3D : 0, nullptr, nullptr)) return r;
  const std::string wav = CaseWav(c);
  const DWORD flags = kLoop | (c.placed ? BASS_SAMPLE_3D : 0);
  // The one copy of the sound that a sample's channels share.
  size_t shared = 0;
  DWORD sample = 0;
  if (c.sample) {
    const size_t before = HeapInUse();
    sample = BASS_SampleLoad(1, wav.data(), 0, static_cast<DWORD>(wav.size()),
                             static_cast<DWORD>(streams), flags);
    shared = HeapInUse() - before;
    if (sample == 0) return r;
  }
  std::vector<DWORD> handles;
  for (int i = 0; i < streams; ++i) {
    DWORD h = c.sample ? BASS_SampleGetChannel(sample, 0)
                       : BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), flags);
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 1.0f / streams);
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_SRC, static_cast<float>(quality));
    if (c.placed) {
      BASS_ChannelSet3DAttributes(h, BASS_3DMODE_NORMAL, 1, 1000, -1, -1, -1);
      const BASS_3DVECTOR at = PlaceOf(i, streams);
      // Moving from the start, so that the memory counted holds what Doppler needs.
      const BASS_3DVECTOR vel{c.moving ? 0.5f : 0.0f, 0, 0};
      BASS_ChannelSet3DPosition(h, &at, nullptr, &vel);
    }
    BASS_ChannelPlay(h, 0);
    handles.push_back(h);
  }
  if (c.placed) BASS_Apply3D();
  std::vector<float> out(kCaseBlock * 2);
  // Every voice under way and past its start, where a sample's channel
  // still pulls its first frames before it reads them in place.
  for (int b = 0; b < 4; ++b)
    BassHost_RenderDevice(0, out.data(), kCaseBlock);
  r.bytesPerStream =
      streams > 0 ? static_cast<double>(HeapInUse() - heap - shared - wav.size()) / streams : 0;
  const size_t blocks = static_cast<size_t>(audioSeconds * kOutRate / kCaseBlock);
  const float dt = static_cast<float>(kCaseBlock) / kOutRate;
  double sum = 0;
  std::chrono::steady_clock::duration spent{};
  ToggleCounting();
  for (size_t b = 0; b < blocks; ++b) {
    const auto start = std::chrono::steady_clock::now();
    if (c.moving) {
      for (int i = 0; i < streams; ++i) {
        BASS_3DVECTOR at = PlaceOf(i, streams);
        at.x += 0.5f * dt * static_cast<float>(b);
        const BASS_3DVECTOR vel{0.5f, 0, 0};
        BASS_ChannelSet3DPosition(handles[static_cast<size_t>(i)], &at, nullptr, &vel);
      }
      BASS_Apply3D();
    }
    BassHost_RenderDevice(0, out.data(), kCaseBlock);
    spent += std::chrono::steady_clock::now() - start;
    ToggleCounting();
    for (float v : out)
      sum += std::fabs(v);
    ToggleCounting();
  }
  ToggleCounting();
  r.seconds = std::chrono::duration<double>(spent).count();
  r.checksum = sum / static_cast<double>(blocks * kCaseBlock * 2);
  BASS_Free();
  return r;
}

std::vector<float> PuritySine(const Conversion& c, double hz) {
  std::vector<float> s(static_cast<size_t>(c.inRate));
  for (size_t f = 0; f < s.size(); ++f)
    s[f] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / c.inRate));
  return s;
}

namespace {

// Borrows the samples; `at` counts on without wrapping, and the callback takes the remainder.
struct Played {
  const std::vector<float>* samples;
  size_t at;
};

// Length is in bytes, 4 to a mono float. The request is always filled, so the stream never ends.
DWORD CALLBACK PlaySine(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* played = static_cast<Played*>(user);
  auto* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i, ++played->at)
    out[i] = (*played->samples)[played->at % played->samples->size()];
  return length;
}

} // namespace

std::vector<float> HostPlays(const Conversion& c, const std::vector<float>& sine, int quality) {
  setenv("SONARCH_BASS_OUTPUT", "/dev/null", 1);
  if (!BASS_Init(0, static_cast<DWORD>(c.outRate), 0, nullptr, nullptr)) return {};
  Played played{&sine, 0};
  const DWORD h =
      BASS_StreamCreate(static_cast<DWORD>(c.inRate), 1, BASS_SAMPLE_FLOAT, PlaySine, &played);
  BASS_ChannelSetAttribute(h, BASS_ATTRIB_SRC, static_cast<float>(quality));
  BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, static_cast<float>(c.inRate) * c.pitch);
  BASS_ChannelPlay(h, 0);
  std::vector<float> out(kPurityFrames * 2);
  BassHost_RenderDevice(0, out.data(), kPurityFrames);
  BASS_Free();
  return out;
}
