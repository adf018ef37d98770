// The host BASS's parts below its exports: a channel that decodes bytes
// still arriving, as a download's are, stalls and renders silence while the
// data is behind, and never waits for it; then it goes on where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "material/signal.h"
#include "mixer/channel.h"
#include "sources/decoder.h"

namespace hostbass {
namespace {

constexpr uint32_t kRate = 44100;

// Bytes of which only the first `ready` have arrived; a read past them
// would block, and is counted instead.
class ArrivingBytes final : public ByteSource {
public:
  ArrivingBytes(std::string bytes, size_t ready, int* waits)
      : bytes_(std::move(bytes)), ready_(ready), waits_(waits) {}
  void Arrive(size_t ready) { ready_ = std::min(ready, bytes_.size()); }

  size_t Read(void* buffer, size_t size) override {
    if (pos_ + size > ready_ && ready_ < bytes_.size()) ++*waits_;
    size_t n = std::min(size, ready_ - std::min(pos_, ready_));
    memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool Seek(uint64_t offset) override {
    if (offset > ready_) return false;
    pos_ = offset;
    return true;
  }
  uint64_t Tell() const override { return pos_; }
  std::optional<uint64_t> Length() const override { return std::nullopt; }
  uint64_t Available() const override {
    return ready_ == bytes_.size() ? UINT64_MAX : ready_ - std::min<size_t>(pos_, ready_);
  }

private:
  std::string bytes_;
  size_t ready_;
  size_t pos_ = 0;
  int* waits_;
};

TEST(ArrivingStream, StallsWhileBehindAndGoesOnWhereItStopped) {
  std::ifstream in(TEST_MATERIAL_DIR "/tone.wav", std::ios::binary);
  std::string wav(std::istreambuf_iterator<char>(in), {});
  // The header and about half a second of data.
  const size_t header = wav.find("data") + 8;
  int waits = 0;
  auto arriving = std::make_unique<ArrivingBytes>(wav, header + kRate * 2, &waits);
  ArrivingBytes* bytes = arriving.get();
  bool empty = false;
  std::unique_ptr<Decoder> decoder = OpenDecoder(std::move(arriving), empty);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->Frames(), std::nullopt); // the length is not known yet
  Channel channel(1, std::move(decoder), ChannelInfo{});
  ASSERT_EQ(channel.Play(false), 0);

  std::vector<float> played;
  std::vector<FiredSync> later;
  auto mix = [&](size_t frames) {
    std::vector<float> block(2 * frames, 0.0f);
    Channel::Lock lock(channel.mutex);
    auto since = std::chrono::steady_clock::now();
    channel.Mix(lock, block.data(), frames, kRate, later, since);
    return block;
  };
  int blocks = 0;
  while (channel.State() == 1 && blocks++ < 100) {
    std::vector<float> block = mix(441);
    played.insert(played.end(), block.begin(), block.end());
  }
  EXPECT_EQ(channel.State(), 2u);
  const uint64_t stalledAt = channel.Position();
  EXPECT_GT(stalledAt, 0u);
  EXPECT_LT(stalledAt, kRate / 2);
  for (float v : mix(441 * 10))
    ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(channel.Position(), stalledAt);

  bytes->Arrive(wav.size());
  std::vector<float> rest = mix(kRate * 3);
  EXPECT_EQ(channel.State(), 0u);
  // What played before the stall and after it is the signal without a gap.
  std::vector<float> sounding;
  for (size_t f = 0; f < played.size() / 2; ++f)
    if (f < stalledAt) sounding.insert(sounding.end(), {played[2 * f], played[2 * f + 1]});
  sounding.insert(sounding.end(), rest.begin(), rest.end());
  const int frames = static_cast<int>(kSignalSeconds * kRate);
  for (int f = 0; f < frames; ++f) {
    ASSERT_EQ(sounding[2 * f], SignalSample(0, f, kRate) / 32768.0f) << f;
    ASSERT_EQ(sounding[2 * f + 1], SignalSample(1, f, kRate) / 32768.0f) << f;
  }
  EXPECT_EQ(waits, 0);
}

// Bytes that claim a length, as large as a header may say: the real bytes,
// then zeros up to the length. Unknown lengths stand for a download.
class ClaimedBytes final : public ByteSource {
public:
  ClaimedBytes(std::string bytes, std::optional<uint64_t> length)
      : bytes_(std::move(bytes)), length_(length) {}

  size_t Read(void* buffer, size_t size) override {
    const uint64_t end = length_.value_or(UINT64_MAX);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, end - std::min(pos_, end)));
    for (size_t i = 0; i < n; ++i)
      static_cast<char*>(buffer)[i] = pos_ + i < bytes_.size() ? bytes_[pos_ + i] : '\0';
    pos_ += n;
    return n;
  }
  bool Seek(uint64_t offset) override {
    if (length_ && offset > *length_) return false;
    pos_ = offset;
    return true;
  }
  uint64_t Tell() const override { return pos_; }
  std::optional<uint64_t> Length() const override { return length_; }
  uint64_t Available() const override { return UINT64_MAX; }

private:
  std::string bytes_;
  std::optional<uint64_t> length_;
  uint64_t pos_ = 0;
};

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

// An RF64 file of 16-bit mono whose ds64 chunk gives `dataSize` and
// `riffSize`, with `frames` frames of a ramp after its header and, when
// `chunkSize` is not 0, an unknown chunk of that size before the data.
std::string Rf64(uint64_t dataSize, uint64_t riffSize, uint32_t chunkSize, int frames) {
  std::string out = "RF64";
  Put(out, 0xFFFFFFFF, 4);
  out += "WAVEds64";
  Put(out, 28, 4);
  Put(out, riffSize, 8);
  Put(out, dataSize, 8);
  Put(out, dataSize / 2, 8);
  Put(out, 0, 4);
  out += "fmt ";
  Put(out, 16, 4);
  Put(out, 1, 2);     // PCM
  Put(out, 1, 2);     // mono
  Put(out, kRate, 4); // frames per second
  Put(out, kRate * 2, 4);
  Put(out, 2, 2);
  Put(out, 16, 2);
  if (chunkSize != 0) {
    out += "junk";
    Put(out, chunkSize, 4);
  }
  out += "data";
  Put(out, 0xFFFFFFFF, 4);
  for (int i = 0; i < frames; ++i)
    Put(out, static_cast<uint64_t>(i * 64), 2);
  return out;
}

// Sizes and offsets at the ends of the range: the decoder refuses what it
// cannot reach, or decodes what is there, and no sum leaves the range
// (the sanitizer lanes end the test if one does).
TEST(ExtremeSizes, AreRefusedOrDecodedWithoutOverflow) {
  constexpr int kFrames = 64;
  constexpr uint64_t kMax = INT64_MAX;
  const struct {
    const char* name;
    uint64_t dataSize, riffSize;
    uint32_t chunkSize;
    std::optional<uint64_t> length;
  } cases[] = {
      {"data size near the largest", kMax - 1, kMax, 0, std::nullopt},
      {"data size the largest", kMax, kMax, 0, std::nullopt},
      {"data size past the largest", UINT64_MAX, UINT64_MAX, 0, std::nullopt},
      {"claimed length the largest", kMax - 100, kMax, 0, kMax},
      {"claimed length past the largest", kMax, UINT64_MAX, 0, UINT64_MAX},
      {"data size near the largest, known length", kMax - 1, kMax, 0, 256},
      {"a chunk as large as can be", 2 * kFrames, kMax, 0xFFFFFFFF, std::nullopt},
      {"a chunk as large as can be, known length", 2 * kFrames, kMax, 0xFFFFFFFF, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Rf64(c.dataSize, c.riffSize, c.chunkSize, kFrames);
    bool empty = false;
    std::unique_ptr<Decoder> decoder =
        OpenDecoder(std::make_unique<ClaimedBytes>(file, c.length), empty);
    if (decoder == nullptr) continue;
    std::vector<float> out(kFrames);
    ASSERT_GE(decoder->Read(out.data(), 4), 0u);
    decoder->Seek(UINT64_MAX / 2);
    decoder->Seek(static_cast<uint64_t>(kMax));
    decoder->Seek(0);
  }
}

} // namespace
} // namespace hostbass
