// A WAV file of stereo: 32-bit float (WAVE_FORMAT_IEEE_FLOAT with the
// format's full 18 bytes and a fact chunk, the form that readers of float
// WAV take without a warning) or 16-bit PCM, clipped, for the tools that
// read only PCM. libsndfile writes float WAV with a 16-byte format, which
// sox warns of, and its WAVE_FORMAT_EXTENSIBLE makes sox look for the
// extension's size twice; so the header is written here. It is brought up
// to date with every block, so the file is whole even when the process ends
// without BASS_Free.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "sinks/sink.h"

namespace hostbass {
namespace {

static_assert(std::endian::native == std::endian::little, "WAV's numbers are little-endian");

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;

// The header of a float file; a PCM file's has no cbSize and no fact chunk.
struct [[gnu::packed]] FloatHeader {
  char riff[4] = {'R', 'I', 'F', 'F'};
  uint32_t riffSize = 0;
  char wave[4] = {'W', 'A', 'V', 'E'};
  char fmt[4] = {'f', 'm', 't', ' '};
  uint32_t fmtSize = 18;
  uint16_t formatTag = kWaveFormatIeeeFloat;
  uint16_t channels = 2;
  uint32_t rate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 8;
  uint16_t bitsPerSample = 32;
  uint16_t cbSize = 0;
  char fact[4] = {'f', 'a', 'c', 't'};
  uint32_t factSize = 4;
  uint32_t frames = 0;
  char data[4] = {'d', 'a', 't', 'a'};
  uint32_t dataSize = 0;
};
static_assert(sizeof(FloatHeader) == 58);

struct [[gnu::packed]] PcmHeader {
  char riff[4] = {'R', 'I', 'F', 'F'};
  uint32_t riffSize = 0;
  char wave[4] = {'W', 'A', 'V', 'E'};
  char fmt[4] = {'f', 'm', 't', ' '};
  uint32_t fmtSize = 16;
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t rate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  char data[4] = {'d', 'a', 't', 'a'};
  uint32_t dataSize = 0;
};
static_assert(sizeof(PcmHeader) == 44);

template <class Header> class WavSink final : public Sink {
public:
  WavSink(FILE* file, uint32_t rate) : file_(file) {
    header_.rate = rate;
    header_.bytesPerSecond = rate * header_.blockAlign;
  }
  ~WavSink() override { fclose(file_); }

  bool Write(const float* stereo, size_t frames) override {
    const size_t bytes = frames * header_.blockAlign;
    // WAV's sizes are 32 bits: past 4 GB the file takes no more.
    if (sizeof(Header) - 8 + uint64_t(header_.dataSize) + bytes > UINT32_MAX) return false;
    bool written;
    if constexpr (std::is_same_v<Header, PcmHeader>) {
      pcm_.resize(2 * frames);
      for (size_t i = 0; i < pcm_.size(); ++i)
        pcm_[i] = static_cast<int16_t>(std::lrint(std::clamp(stereo[i], -1.0f, 1.0f) * 32767.0f));
      written = fwrite(pcm_.data(), 1, bytes, file_) == bytes;
    } else {
      written = fwrite(stereo, 1, bytes, file_) == bytes;
      header_.frames += static_cast<uint32_t>(frames);
    }
    if (!written) return false;
    header_.dataSize += static_cast<uint32_t>(bytes);
    return WriteHeader();
  }

  bool WriteHeader() {
    header_.riffSize = static_cast<uint32_t>(sizeof(Header) - 8 + header_.dataSize);
    const long end = static_cast<long>(sizeof(Header) + header_.dataSize);
    return fseek(file_, 0, SEEK_SET) == 0 && fwrite(&header_, sizeof header_, 1, file_) == 1 &&
           fseek(file_, end, SEEK_SET) == 0 && fflush(file_) == 0;
  }

private:
  FILE* file_;
  Header header_;
  std::vector<int16_t> pcm_;
};

template <class Header> std::unique_ptr<Sink> Open(FILE* file, uint32_t rate) {
  auto sink = std::make_unique<WavSink<Header>>(file, rate);
  if (!sink->WriteHeader()) return nullptr;
  return sink;
}

} // namespace

std::unique_ptr<Sink> OpenWavSink(const char* path, uint32_t rate, WavFormat format) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return nullptr;
  return format == WavFormat::kPcm16 ? Open<PcmHeader>(file, rate) : Open<FloatHeader>(file, rate);
}

} // namespace hostbass
