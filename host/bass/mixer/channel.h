// One channel: a source of sample data with BASS's transport, position,
// attributes, slides, syncs, DSP and effect chain, 3D place and level. The
// mixer pulls it a block at a time; a decoding channel is pulled by
// BASS_ChannelGetData instead. It owns the rooms of its other concerns: its
// attributes and slides, syncs, chain, history, rate conversion, and gain,
// pan and 3D place.
//
// Its mutex is held around every use, and never while a user callback runs:
// the thread that processes the channel lets it go around each DSP, stream
// procedure and mix-time sync, and then goes on only if the channel was not
// freed, moved or stopped meanwhile. Syncs that are not at mix time are
// queued and called by whoever lets the mutex go last.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "conventions.h"
#include "fx/effect.h"
#include "mixer/channel_attributes.h"
#include "mixer/channel_chain.h"
#include "mixer/channel_gain.h"
#include "mixer/channel_history.h"
#include "mixer/channel_rate.h"
#include "mixer/channel_syncs.h"
#include "sources/pcm_source.h"
#include "sources/sample_format.h"

namespace hostbass {

class Music;
class PushSource;

// What a channel is besides its data: set once when it is made, apart from
// the flags that BASS_ChannelFlags changes.
struct ChannelInfo {
  DWORD flags = 0;
  DWORD ctype = BASS_CTYPE_STREAM;
  DWORD origres = 0;
  DWORD sample = 0;       // the sample a sample channel plays
  Music* music = nullptr; // the music a music channel plays, its source
  std::string name;       // the file name, empty for memory and user streams
  std::string vorbisTags;
  std::string riffTags;
  uint64_t fileBytes = 0; // the encoded file's length, 0 when none or unknown
  // A device stream (STREAMPROC_DEVICE, _DEVICE_3D) has no data of its own:
  // its chain runs on the device's mix, or on that of its 3D channels.
  enum class DeviceMix { kNone, kAll, k3d } deviceMix = DeviceMix::kNone;
};

class Channel {
public:
  using Lock = std::unique_lock<std::mutex>;

  Channel(DWORD handle, std::unique_ptr<PcmSource> source, ChannelInfo info,
          PushSource* push = nullptr);

  std::mutex mutex;

  DWORD Handle() const { return handle_; }
  const ChannelInfo& Info() const { return info_; }
  const SampleFormat& Format() const { return format_; }
  PushSource* Push() const { return push_; }
  // Read without the mutex by the table: fixed when made.
  bool Decoding() const { return decoding_; }
  // BASS_ChannelFlags: the flags under `mask` set as in `flags`.
  DWORD SetFlags(DWORD flags, DWORD mask);
  // Made with the 3D flag on a device with 3D: it has 3D attributes from
  // then on, whatever the device's flags become.
  bool Is3d() const { return is3d_; }
  void Set3d(bool deviceHas3d) { is3d_ = deviceHas3d && (info_.flags & BASS_SAMPLE_3D) != 0; }
  // The device whose mixer plays it; -1 until the table takes it.
  int Device() const { return device_; }
  void SetDevice(int device) { device_ = device; }

  // Transport; each answers a BASS error code, 0 on success.
  int Play(bool restart);
  int Pause();
  void Stop();
  DWORD State() const;
  bool Freed() const { return freed_; }
  // Marks it freed and stopped; answers its FREE syncs and any still queued.
  std::vector<FiredSync> Free();
  // Stopped with the auto-free flag: to be freed once the mixer is done.
  bool WantsFree() const { return wantsFree_; }
  // BASS_ChannelLock: the mixer leaves a held channel as it is.
  void Hold(bool held) { held_ = held; }
  bool Held() const { return held_; }

  // Positions and lengths in frames of the channel's format: the position
  // played, and the frames decoded ahead of it (BASS_DATA_AVAILABLE; with
  // BASS_POS_DECODE, the position is the two together). While the tail
  // after the data's end plays, the position stays at the end.
  uint64_t Position() const;
  uint64_t Ahead() const {
    return rate_.Unplayed(position_) +
           (ahead_.size() - aheadPos_ + unchained_.size()) / format_.channels;
  }
  std::optional<uint64_t> Length() const;
  bool SetPosition(uint64_t frame);
  // BASS_POS_END and BASS_POS_LOOP: where the data ends (the length, or
  // nothing for a stream without one, until set) and where a loop goes back
  // to (0 until set). False for an end beyond the length.
  std::optional<uint64_t> End() const { return end_ ? end_ : Length(); }
  bool SetEnd(uint64_t frame);
  uint64_t LoopStart() const { return loopStart_; }
  bool SetLoopStart(uint64_t frame);

  // Attributes with a float value: KnownAttribute tells those a stream has,
  // ValidAttribute a value one may take (false for read-only ones).
  static bool KnownAttribute(DWORD attrib) { return ChannelAttributes::Known(attrib); }
  bool ValidAttribute(DWORD attrib, float value) const {
    return ChannelAttributes::Valid(attrib, value);
  }
  bool SetAttribute(DWORD attrib, float value);
  float Attribute(DWORD attrib) const;
  // Over `seconds` of the channel's playback or decoding; BASS_SLIDE_LOG on
  // `attrib` slides in dB. Answers a BASS error code, 0 on success.
  int Slide(DWORD attrib, float value, double seconds);
  void StopSlide(DWORD attrib) { attributes_.StopSlide(attrib); }
  bool Sliding(DWORD attrib) const { return attributes_.Sliding(attrib & ~BASS_SLIDE_LOG); }
  // What BASS_ChannelGetData decodes of `frames` asked: whole granules
  // (BASS_ATTRIB_GRANULE), or `frames` when less than one or none is set.
  size_t WholeGranules(size_t frames) const;
  // BASS_ATTRIB_USER's bytes.
  std::vector<unsigned char>& UserData() { return attributes_.UserData(); }

  DWORD AddSync(DWORD type, QWORD param, SYNCPROC* proc, void* user);
  // What the source has besides its data: tags and file positions.
  PcmSource& Source() const { return *source_; }
  bool RemoveSync(DWORD sync) { return syncs_.Remove(sync); }
  // The download ended while nothing may read the channel (a decoding one
  // that stalled): its DOWNLOAD syncs fire now, queued for the caller's
  // unlock. Without one the event waits for the next read, so that a sync
  // set later still sees it.
  void DownloadEnded() {
    if (syncs_.Has(BASS_SYNC_DOWNLOAD)) FireSourceEvents(nullptr);
  }
  // The syncs that API calls fired on this channel, to call once unlocked.
  std::vector<FiredSync> TakeFired() { return syncs_.TakeQueued(); }

  // The DSP and effect chain, run in descending priority (and the order
  // added among equals). Handles are 0 when the type is unknown.
  DWORD AddDsp(DSPPROC* proc, void* user, int priority);
  DWORD AddEffect(DWORD type, int priority);
  // A removed effect's tail plays out over `tailMs`.
  bool RemoveStage(DWORD handle, DWORD tailMs = 0);
  Effect* FindEffect(DWORD handle) { return chain_.FindEffect(handle); }
  bool SetStagePriority(DWORD handle, int priority) { return chain_.SetPriority(handle, priority); }
  void ResetEffects() { chain_.ResetEffects(); }

  // 3D: what Set3D... gives, taking effect at Apply3D.
  Source3d& Pending3d() { return gain_.Pending3d(); }
  void Apply3d(const Listener3d& listener) {
    gain_.Apply3d(listener, (info_.flags & BASS_SAMPLE_MUTEMAX) != 0);
  }

  // Channels that play, stop and pause with this one.
  std::vector<DWORD>& Links() { return links_; }

  // A playing channel's latest `frames` frames of its format (at most
  // ChannelHistory::kMostFrames), oldest first: what it played, or while it
  // kept less than that, what it is about to play, decoded ahead now; zeros
  // where it has none. Answers the frames filled, and keeps that many of
  // what it plays from now on.
  size_t Heard(Lock& lock, float* out, size_t frames);

  // Mixes `frames` frames at `outRate` into `mix` (stereo), with `lock`
  // held on entry and exit; syncs not at mix time go to `later`. Its CPU
  // share counts from `since` (where the mixer's previous channel ended,
  // one clock read a channel at thousands of them) and moves it to its end.
  void Mix(Lock& lock, float* mix, size_t frames, uint32_t outRate, std::vector<FiredSync>& later,
           std::chrono::steady_clock::time_point& since);
  // A decoding channel's next frames of data, with `lock` held.
  size_t Decode(Lock& lock, float* out, size_t frames);
  // The next frames, rendered now and kept for the next Decode or Mix
  // (BASS_LEVEL_NOREMOVE, BASS_ChannelUpdate, the playback buffer); `out`
  // may be null.
  size_t Peek(Lock& lock, float* out, size_t frames);
  // Its device failed: its DEV_FAIL syncs, as Mix calls syncs.
  void DeviceFailed(std::vector<FiredSync>& later) { Fire(BASS_SYNC_DEV_FAIL, 0, 0, &later); }
  // Its device's output rate changed (BASS_DEVICE_REINIT): its DEV_FORMAT
  // syncs, to call once unlocked (TakeFired).
  void DeviceFormatChanged() { Fire(BASS_SYNC_DEV_FORMAT, 0, 0, nullptr); }

private:
  void Rewind();
  size_t ReadSource(float* out, size_t frames);
  size_t Pull(float* out, size_t frames, std::vector<FiredSync>* later);
  // Frames from the source, and the tail's silence after its end: through
  // the chain piece by piece when `chained`, else as they come.
  size_t PullFresh(float* out, size_t frames, std::vector<FiredSync>* later, bool chained);
  // The chain given whole granules (GRANULE with a chain, or frames still
  // waiting for one).
  bool Granular() const {
    return granular_ && ((attributes_.Granule() != 0 && !chain_.Empty()) || !unchained_.empty());
  }
  size_t PullGranules(float* out, size_t frames, std::vector<FiredSync>* later);
  // BASS_ATTRIB_TAIL in frames.
  uint64_t TailFrames() const;
  // Played or decoded to the end of a known length, and of its tail.
  bool PlayedToLength() const;
  bool RunChain(float* data, size_t frames);
  void SetVolumeDsp();
  size_t Produce(float* out, size_t frames, double step, std::vector<FiredSync>* later);
  // Reads a source in memory in place while nothing needs its frames
  // pulled one by one (a DSP or effect, an end set, frames rendered ahead).
  size_t ProduceInPlace(float* out, size_t frames, double step, int quality);
  // Goes back from reading in place: the source goes on where that left.
  void StopInPlace();
  void Fire(DWORD kind, uint64_t from, uint64_t to, std::vector<FiredSync>* later, DWORD data = 0);
  void FirePassed(const PcmSource::Passed& passed, std::vector<FiredSync>* later);
  // Calls or queues syncs that are due, as ChannelSyncs::Dispatch describes.
  void Dispatch(const std::vector<ChannelSyncs::Sync>& due, std::vector<FiredSync>* later,
                DWORD data);
  // The syncs of what the source reports, and of a stall's start and end.
  void FireSourceEvents(std::vector<FiredSync>* later);
  void SetStalled(bool stalled, std::vector<FiredSync>* later);
  void Finish(std::vector<FiredSync>* later);
  void AdvanceSlides(double seconds, std::vector<FiredSync>* later);
  // Runs `call` with the mutex let go (while processing), and tells whether
  // the channel goes on as it was.
  template <class Call> bool Unlocked(Call&& call);

  const DWORD handle_;
  std::unique_ptr<PcmSource> source_;
  ChannelInfo info_;
  const bool decoding_;
  const bool mayBeNonFinite_; // the source's data is checked as it enters
  // Data handed in to be processed in place (a device's mix, a dummy
  // stream's buffer) goes through the chain as it comes, in no granules.
  const bool granular_;
  PushSource* const push_;
  SampleFormat format_;
  std::atomic<int> device_{-1};
  bool is3d_ = false;

  Lock* lock_ = nullptr;                 // the processing thread's lock, while it holds it
  static constexpr int kBusyWaits = 500; // ms that a reading waits for a pull under way
  bool busy_ = false;                    // being pulled, the mutex perhaps let go for a callback
  bool peeking_ = false;                 // pulled ahead: not yet played, so not in the history
  uint64_t epoch_ = 0;                   // moves on at every stop, seek, restart and free

  bool playing_ = false;
  bool paused_ = false;
  bool stalled_ = false;
  bool ended_ = false; // played or decoded to the end
  bool sourceEnded_ = false;
  bool freed_ = false;
  bool wantsFree_ = false;
  bool held_ = false;
  uint64_t position_ = 0; // frames pulled from the source
  uint64_t jumpAt_ = 0;   // where they last jumped (a seek, a loop): they run in a row since
  std::optional<uint64_t> end_;
  uint64_t loopStart_ = 0;
  uint64_t tailLeft_ = 0;   // frames of the tail's silence still to come
  uint64_t tailPulled_ = 0; // and those pulled, after the end

  ChannelAttributes attributes_;
  ChannelSyncs syncs_;
  ChannelChain chain_;
  ChannelHistory history_;
  std::vector<DWORD> links_;

  ChannelGain gain_;
  ChannelRate rate_;
  std::vector<float> pulled_;   // one read of the source's own channels
  std::vector<float> produced_; // a mix step of more than two channels, at the output's rate
  std::vector<float> ahead_;    // decoded by Peek or beyond a granule, waiting for Decode
  size_t aheadPos_ = 0;
  std::vector<float> unchained_; // pulled, waiting to make up a whole granule
  std::vector<float> granules_;  // the granules going through the chain
};

} // namespace hostbass
