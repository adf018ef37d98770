// The host BASS's parts below its exports: a channel that decodes bytes
// still arriving, as a download's are, stalls and renders silence while the
// data is behind, and never waits for it; then it goes on where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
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
    channel.Mix(lock, block.data(), frames, kRate, later);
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

} // namespace
} // namespace hostbass
