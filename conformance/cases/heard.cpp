// What is heard: the suite's own device plays a known signal, and a DSP on
// its device stream (STREAMPROC_DEVICE) hears the final mix, so that a case
// judges by effect what VOL, PAN, FREQ, 3D distance and cones and the order
// of DSPs and volume do to the output. The device plays in real time, so
// each case listens for a few hundred milliseconds.
#include <time.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "cases/decoding.h"
#include "own_device.h"
#include "suite.h"

namespace {

using conformance::Case;

// The device's mix as its device stream's DSP hears it, float stereo.
class Heard {
public:
  explicit Heard(Case& c) {
    stream_ = BASS_StreamCreate(0, 0, 0, STREAMPROC_DEVICE, nullptr);
    if (stream_ == 0 || BASS_ChannelSetDSP(stream_, Listen, this, 0) == 0 ||
        !BASS_ChannelPlay(stream_, FALSE)) {
      c.Skip("this BASS offers no device stream on its no-sound device");
      return;
    }
    ready_ = true;
  }
  ~Heard() {
    if (stream_ != 0) BASS_StreamFree(stream_);
  }
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;

  bool Ready() const { return ready_; }
  // Forgets what was heard so far.
  void Clear() {
    std::lock_guard lock(mutex_);
    mix_.clear();
  }
  // What is heard from the last Clear on, from the first sound on, once
  // `ms` of it have played (or five seconds have passed, on a slow machine).
  std::vector<float> Listen(double ms) {
    const size_t wanted = 2 * conformance::Frames(ms);
    for (int waited = 0;; ++waited) {
      {
        std::lock_guard lock(mutex_);
        size_t first = 0;
        while (first < mix_.size() && mix_[first] == 0)
          ++first;
        first -= first % 2;
        if (mix_.size() - first >= wanted || waited == 500)
          return std::vector<float>(mix_.begin() + static_cast<long>(first), mix_.end());
      }
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }

private:
  static void Listen(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<Heard*>(user);
    const auto* data = static_cast<const float*>(buffer);
    std::lock_guard lock(self->mutex_);
    self->mix_.insert(self->mix_.end(), data, data + length / sizeof(float));
  }

  HSTREAM stream_ = 0;
  bool ready_ = false;
  std::mutex mutex_;
  std::vector<float> mix_;
};

// A float stereo stream procedure: a sine of amplitude 0.5 at `user`'s
// frequency (float Hz) on both sides; constant 0.5 at 0 Hz.
struct Tone {
  float hz;
  DWORD chans = 2;
  double phase = 0;
};

DWORD ToneProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* tone = static_cast<Tone*>(user);
  auto* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float) / tone->chans; ++i) {
    const float v =
        tone->hz == 0 ? 0.5f : static_cast<float>(0.5 * std::sin(2 * M_PI * tone->phase));
    tone->phase += tone->hz / conformance::kCaseRate;
    for (DWORD ch = 0; ch < tone->chans; ++ch)
      out[tone->chans * i + ch] = v;
  }
  return length;
}

// The peaks of each side, past the first `skipFrames`.
struct Sides {
  float left = 0, right = 0;
};
Sides PeakOf(const std::vector<float>& mix, size_t skipFrames = 0) {
  Sides s;
  for (size_t i = 2 * skipFrames; i + 1 < mix.size(); i += 2) {
    s.left = std::fmax(s.left, std::fabs(mix[i]));
    s.right = std::fmax(s.right, std::fabs(mix[i + 1]));
  }
  return s;
}

// Zero crossings of the left side.
int Crossings(const std::vector<float>& mix) {
  int n = 0;
  for (size_t i = 2; i < mix.size(); i += 2)
    n += (mix[i - 2] < 0) != (mix[i] < 0);
  return n;
}

void AddTenth(HDSP, DWORD, void* buffer, DWORD length, void*) {
  auto* data = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i)
    data[i] += 0.1f;
}

bool Near(float value, float wanted, float within = 0.02f) {
  return std::fabs(value - wanted) <= within;
}

// What is heard from 50 ms after the first sound, its ramp past, to 250 ms.
constexpr double kFromMs = 50, kToMs = 250;

std::vector<float> Steady(const std::vector<float>& mix) {
  const size_t from = std::min(mix.size(), 2 * conformance::Frames(kFromMs));
  const size_t to = std::min(mix.size(), 2 * conformance::Frames(kToMs));
  return std::vector<float>(mix.begin() + static_cast<long>(from),
                            mix.begin() + static_cast<long>(to));
}

// Plays `tone` from a channel made by `make` (a stream of the tone, unless
// it makes another) with `setup` applied, and answers what is heard.
template <typename Setup>
std::vector<float> Play(Heard& heard, Tone& tone, Setup setup, DWORD flags = 0) {
  const HSTREAM source = BASS_StreamCreate(conformance::kCaseRate, tone.chans,
                                           BASS_SAMPLE_FLOAT | flags, ToneProc, &tone);
  setup(source);
  heard.Clear();
  BASS_ChannelPlay(source, FALSE);
  const std::vector<float> mix = Steady(heard.Listen(kToMs));
  BASS_StreamFree(source);
  return mix;
}

template <typename Setup> Sides PeakPlayed(Heard& heard, Setup setup) {
  Tone tone{0};
  return PeakOf(Play(heard, tone, setup));
}

} // namespace

// A constant 0.5 is heard as 0.5; at VOL 0.5 as 0.25; at PAN 1 on the right
// alone; a DSP on the channel runs before its volume: (0.5 + 0.1) * 0.5.
CONFORMANCE_CASE(heard, volume_pan_and_a_dsp_before_the_volume) {
  conformance::OwnDevice device(c, conformance::kCaseRate);
  if (!device.Ready()) return;
  Heard heard(c);
  if (!heard.Ready()) return;
  const Sides plain = PeakPlayed(heard, [](HSTREAM) {});
  c.Check(Near(plain.left, 0.5f) && Near(plain.right, 0.5f), "plain: %.3f, %.3f", plain.left,
          plain.right);
  const Sides half =
      PeakPlayed(heard, [](HSTREAM s) { BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 0.5f); });
  c.Check(Near(half.left, 0.25f) && Near(half.right, 0.25f), "VOL 0.5: %.3f, %.3f", half.left,
          half.right);
  const Sides right =
      PeakPlayed(heard, [](HSTREAM s) { BASS_ChannelSetAttribute(s, BASS_ATTRIB_PAN, 1); });
  c.Check(Near(right.left, 0) && right.right > 0.3f, "PAN 1: %.3f, %.3f", right.left, right.right);
  const Sides dsp = PeakPlayed(heard, [](HSTREAM s) {
    BASS_ChannelSetDSP(s, AddTenth, nullptr, 0);
    BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 0.5f);
  });
  c.Check(Near(dsp.left, 0.3f), "a DSP adding 0.1, VOL 0.5: %.3f", dsp.left);
}

// FREQ: a 441 Hz sine played at twice its rate is heard at 882 Hz.
CONFORMANCE_CASE(heard, freq_changes_the_pitch_heard) {
  conformance::OwnDevice device(c, conformance::kCaseRate);
  if (!device.Ready()) return;
  Heard heard(c);
  if (!heard.Ready()) return;
  for (float rate : {float(conformance::kCaseRate), 2.0f * conformance::kCaseRate}) {
    Tone tone{441};
    const std::vector<float> mix = Play(
        heard, tone, [rate](HSTREAM s) { BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, rate); });
    const double seconds = (kToMs - kFromMs) / 1000;
    const int crossings = Crossings(mix);
    const int wanted = static_cast<int>(2 * 441 * seconds * rate / conformance::kCaseRate);
    c.Check(mix.size() == 2 * conformance::Frames(kToMs - kFromMs) &&
                std::abs(crossings - wanted) <= 4,
            "FREQ %.0f: %d zero crossings in %.0f ms (%d for %.0f Hz)", rate, crossings,
            seconds * 1000, wanted, 441 * rate / conformance::kCaseRate);
  }
}

// In 3D, a source at four times its minimum distance is heard at a quarter
// of its level there (roll-off 1); one that faces away, the listener outside
// its outer cone, at its outside volume.
CONFORMANCE_CASE(heard, distance_and_cones_in_3d) {
  conformance::OwnDevice device(c, conformance::kCaseRate, BASS_DEVICE_3D);
  if (!device.Ready()) return;
  Heard heard(c);
  if (!heard.Ready()) return;
  const BASS_3DVECTOR origin{0, 0, 0}, front{0, 0, 1}, top{0, 1, 0}, back{0, 0, -1};
  if (!BASS_Set3DPosition(&origin, nullptr, &front, &top)) {
    c.Skip("BASS's no-sound device has no 3D");
    return;
  }
  BASS_Set3DFactors(1, 1, 1);
  BASS_Apply3D();
  // The sum of both sides' peaks of a mono source at `z`, facing `facing`.
  auto level = [&](float z, const BASS_3DVECTOR& facing) {
    Tone tone{0, 1};
    const BASS_3DVECTOR at{0, 0, z};
    const Sides s = PeakOf(Play(
        heard, tone,
        [&](HSTREAM h) {
          BASS_ChannelSet3DAttributes(h, BASS_3DMODE_NORMAL, 1, 1000, 60, 120, 0.25f);
          BASS_ChannelSet3DPosition(h, &at, &facing, nullptr);
          BASS_Apply3D();
        },
        BASS_SAMPLE_3D));
    return s.left + s.right;
  };
  const float near = level(1, back), far = level(4, back);
  c.Check(near > 0.2f && far / near > 0.2f &&
                  far / near<0.3f, "at 1 m %.3f, at 4 m %.3f: %.2f of it", near, far, near> 0
              ? far / near
              : 0);
  const float away = level(2, front), toward = level(2, back);
  c.Check(
      toward > 0.1f && away / toward > 0.2f &&
              away /
                  toward<
                      0.3f,
                      "at 2 m facing the listener %.3f, facing away %.3f: %.2f of it (outvol 0.25)",
                      toward, away, toward> 0
          ? away / toward
          : 0);
}

namespace {

void Pause(long ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

} // namespace

// A playing channel's first level, data and spectrum come from what is
// being heard, however long after the start it is asked: a constant 0.5
// reads 16384 at 100, 300 and 700 ms after the device has begun to play it;
// the first GetData fills the length asked with it; the first FFT finds a
// sine in its bin.
CONFORMANCE_CASE(heard, first_level_data_and_fft_of_a_playing_channel) {
  conformance::OwnDevice device(c, conformance::kCaseRate);
  if (!device.Ready()) return;
  Tone tones[5] = {{0}, {0}, {0}, {0}, {static_cast<float>(conformance::kCaseRate / 64.0)}};
  HSTREAM streams[5];
  for (int i = 0; i < 5; ++i) {
    streams[i] =
        BASS_StreamCreate(conformance::kCaseRate, 2, BASS_SAMPLE_FLOAT, ToneProc, &tones[i]);
    BASS_ChannelPlay(streams[i], FALSE);
  }
  // From the moment the device plays them: a slow machine may take a while.
  for (int i = 0; i < 200 && BASS_ChannelGetPosition(streams[4], BASS_POS_BYTE) == 0; ++i)
    Pause(10);
  long waited = 0;
  for (int i = 0; i < 3; ++i) {
    const long at = i == 0 ? 100 : i == 1 ? 300 : 700;
    Pause(at - waited);
    waited = at;
    const DWORD level = BASS_ChannelGetLevel(streams[i]);
    c.Check(level != DWORD(-1) && std::abs(int(level & 0xFFFF) - 16384) < 400 &&
                std::abs(int(level >> 16) - 16384) < 400,
            "the first level at %ld ms: %u, %u", at, level & 0xFFFF, level >> 16);
  }
  std::vector<float> data(2 * 2048, 0.0f);
  const DWORD got = BASS_ChannelGetData(streams[3], data.data(),
                                        static_cast<DWORD>(data.size() * 4) | BASS_DATA_FLOAT);
  bool half = got == data.size() * 4;
  for (float v : data)
    half = half && std::fabs(v - 0.5f) < 1e-3f;
  c.Check(half, "the first GetData of 2048 frames: %d bytes, %s", int(got),
          half ? "all 0.5" : "not all 0.5");
  float bins[512] = {};
  const DWORD fft = BASS_ChannelGetData(streams[4], bins, BASS_DATA_FFT1024);
  size_t top = 0;
  for (size_t i = 1; i < 512; ++i)
    if (bins[i] > bins[top]) top = i;
  c.Check(fft == sizeof bins && top == 16 && bins[16] > 0.1f,
          "the first FFT1024: %d bytes, the peak in bin %zu (%.3f)", int(fft), top, bins[top]);
  for (HSTREAM stream : streams)
    BASS_StreamFree(stream);
}
