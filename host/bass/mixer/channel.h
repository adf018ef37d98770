// One channel: a source of sample data with BASS's transport, position,
// attributes, slides, syncs and level. The mixer pulls it a block at a time;
// a decoding channel is pulled by BASS_ChannelGetData instead.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "conventions.h"
#include "sources/pcm_source.h"
#include "sources/resampler.h"
#include "sources/sample_format.h"

namespace hostbass {

class PushSource;

// A sync whose moment has come, called once the mixer's locks are let go.
struct FiredSync {
  SYNCPROC* proc;
  DWORD sync;
  DWORD channel;
  void* user;
  DWORD data = 0;
};

// What a channel is besides its data: set once when it is made.
struct ChannelInfo {
  DWORD flags = 0;
  DWORD ctype = BASS_CTYPE_STREAM;
  DWORD origres = 0;
  DWORD sample = 0; // the sample a sample channel plays
  std::string name; // the file name, empty for memory and user streams
  std::string vorbisTags;
  std::string riffTags;
};

class Channel {
public:
  Channel(DWORD handle, std::unique_ptr<PcmSource> source, ChannelInfo info,
          PushSource* push = nullptr);

  // Held around every use; recursive, so that a sync or stream procedure
  // called at mix time may use BASS on its own channel.
  std::recursive_mutex mutex;

  DWORD Handle() const { return handle_; }
  const ChannelInfo& Info() const { return info_; }
  const SampleFormat& Format() const { return format_; }
  PushSource* Push() const { return push_; }
  bool Decoding() const { return (info_.flags & BASS_STREAM_DECODE) != 0; }

  // Transport; each answers a BASS error code, 0 on success.
  int Play(bool restart);
  int Pause();
  void Stop();
  DWORD State() const;
  bool Freed() const { return freed_; }
  void MarkFreed() { freed_ = true; }
  // Stopped with the auto-free flag: to be freed once the mixer is done.
  bool WantsFree() const { return wantsFree_; }

  // Positions and lengths in frames of the channel's format.
  uint64_t Position() const { return position_ - (inCount_ - inPos_); }
  std::optional<uint64_t> Length() const;
  bool SetPosition(uint64_t frame);

  // Attributes; false for a value out of range.
  bool SetAttribute(DWORD attrib, float value);
  float Attribute(DWORD attrib) const;
  void Slide(DWORD attrib, float value, uint64_t outFrames);
  bool Sliding(DWORD attrib) const;

  DWORD AddSync(DWORD type, uint64_t frame, SYNCPROC* proc, void* user);
  // What the source has besides its data: tags and file positions.
  PcmSource& Source() const { return *source_; }
  bool RemoveSync(DWORD sync);

  // Peak levels of the latest `frames` frames played or decoded, 0 to 1.
  void Level(size_t frames, float& left, float& right) const;
  // The latest `frames` frames of the channel's format; fewer when less has
  // been played.
  size_t Recent(float* out, size_t frames) const;

  // Mixes `frames` frames at `outRate` into `mix` (stereo), calling syncs
  // set for mix time and adding the others to `later`.
  void Mix(float* mix, size_t frames, uint32_t outRate, std::vector<FiredSync>& later);
  // A decoding channel's next frames of data, its syncs called at once.
  size_t Decode(float* out, size_t frames);

private:
  struct Sync {
    DWORD handle;
    DWORD type;
    uint64_t frame;
    SYNCPROC* proc;
    void* user;
  };
  struct Slider {
    bool active = false;
    float from = 0, to = 0;
    uint64_t total = 0, done = 0;
  };

  void Rewind();
  size_t Pull(float* out, size_t frames, std::vector<FiredSync>* later);
  size_t Produce(float* stereo, size_t frames, double ratio, std::vector<FiredSync>* later);
  void ToStereo(const float* in, size_t frames, float* out) const;
  void Remember(const float* in, size_t frames);
  void Fire(DWORD kind, uint64_t from, uint64_t to, std::vector<FiredSync>* later, DWORD data = 0);
  // The syncs of what the source reports, and of a stall's start and end.
  void FireSourceEvents(std::vector<FiredSync>* later);
  void SetStalled(bool stalled, std::vector<FiredSync>* later);
  void Finish(std::vector<FiredSync>* later);
  float* AttributeSlot(DWORD attrib);
  Slider* SliderOf(DWORD attrib);
  void AdvanceSlides(uint64_t frames);

  const DWORD handle_;
  std::unique_ptr<PcmSource> source_;
  const ChannelInfo info_;
  PushSource* const push_;
  SampleFormat format_;

  bool playing_ = false;
  bool paused_ = false;
  bool stalled_ = false;
  bool ended_ = false; // played or decoded to the end
  bool sourceEnded_ = false;
  bool freed_ = false;
  bool wantsFree_ = false;
  uint64_t position_ = 0; // frames pulled from the source

  float freq_;
  float volume_ = 1;
  float pan_ = 0;
  Slider freqSlide_, volumeSlide_, panSlide_;
  std::vector<Sync> syncs_;

  Resampler resampler_;
  bool resampling_ = false;
  std::vector<float> pulled_; // one read of the source's own channels
  std::vector<float> raw_;    // the same in the channel's format
  std::vector<float> in_;     // stereo frames pulled, waiting for the resampler
  size_t inCount_ = 0, inPos_ = 0;

  std::vector<float> history_; // ring of the latest frames of the channel's format
  size_t historyHead_ = 0;     // frames written in all
};

} // namespace hostbass
