// Streams whose data the application gives: pushed with BASS_StreamPutData,
// or pulled from its stream procedure; and a loaded sample's data in memory.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "bass/bass_types.h"
#include "conventions.h"
#include "sources/pcm_source.h"
#include "sources/sample_format.h"

namespace hostbass {

class PushSource final : public PcmSource {
public:
  explicit PushSource(SampleFormat format) : format_(format) {}

  // Queues whole frames of `bytes` (any partial frame is dropped), marking
  // the end when `end`; answers the bytes now queued.
  DWORD Put(const void* bytes, DWORD length, bool end);
  // What BASS_ChannelStop and a restart do: the queue empties.
  void Clear();

  uint32_t Rate() const override { return format_.rate; }
  uint32_t Channels() const override { return format_.channels; }
  size_t Read(float* out, size_t frames) override;
  bool Ended() const override;
  std::optional<uint64_t> Frames() const override { return std::nullopt; }
  bool Seek(uint64_t) override { return false; }
  bool MayBeNonFinite() const override { return format_.isFloat; }

private:
  SampleFormat format_;
  mutable std::mutex mutex_;
  std::vector<float> queue_;
  size_t head_ = 0; // floats of queue_ already read
  bool end_ = false;
};

class CallbackSource final : public PcmSource {
public:
  CallbackSource(SampleFormat format, DWORD handle, STREAMPROC* proc, void* user)
      : format_(format), handle_(handle), proc_(proc), user_(user) {}

  uint32_t Rate() const override { return format_.rate; }
  uint32_t Channels() const override { return format_.channels; }
  size_t Read(float* out, size_t frames) override;
  bool Ended() const override { return ended_; }
  std::optional<uint64_t> Frames() const override { return std::nullopt; }
  bool Seek(uint64_t frame) override;
  bool CallsUser() const override { return true; }
  bool MayBeNonFinite() const override { return format_.isFloat; }

private:
  SampleFormat format_;
  DWORD handle_;
  STREAMPROC* proc_;
  void* user_;
  std::vector<unsigned char> bytes_;
  std::atomic<bool> ended_{false}; // a restart may clear it while the procedure runs
};

// A sample's decoded data, shared by the sample and its playing channels.
struct SampleData {
  uint32_t rate;
  uint32_t channels;
  std::vector<float> floats;
};

class SampleSource final : public PcmSource {
public:
  explicit SampleSource(std::shared_ptr<const SampleData> data) : data_(std::move(data)) {}

  uint32_t Rate() const override { return data_->rate; }
  uint32_t Channels() const override { return data_->channels; }
  size_t Read(float* out, size_t frames) override;
  bool Ended() const override { return frame_ >= Total(); }
  std::optional<uint64_t> Frames() const override { return Total(); }
  bool Seek(uint64_t frame) override;
  // Its channels read the sample's one buffer in place.
  const float* InPlace(uint64_t& frames) const override {
    frames = Total();
    return data_->floats.data();
  }

private:
  uint64_t Total() const { return data_->floats.size() / data_->channels; }

  std::shared_ptr<const SampleData> data_;
  uint64_t frame_ = 0;
};

} // namespace hostbass
