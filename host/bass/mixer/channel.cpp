#include "mixer/channel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "config/options.h"
#include "mixer/finite.h"
#include "sources/byte_source.h"
#include "sources/music.h"
#include "sources/user_streams.h"

namespace hostbass {
namespace {

constexpr size_t kChunkFrames = 512; // a mix step: slides and syncs move by these
constexpr float kCpuSmoothing = 0.05f;

std::atomic<DWORD> nextHandle{1}; // syncs, DSPs and effects

} // namespace

Channel::Channel(DWORD handle, std::unique_ptr<PcmSource> source, ChannelInfo info,
                 PushSource* push)
    : handle_(handle), source_(std::move(source)), info_(std::move(info)),
      decoding_((info_.flags & BASS_STREAM_DECODE) != 0),
      mayBeNonFinite_(source_->MayBeNonFinite()),
      granular_(info_.deviceMix == ChannelInfo::DeviceMix::kNone &&
                info_.ctype != BASS_CTYPE_STREAM_DUMMY),
      push_(push),
      format_(SampleFormatOf(source_->Rate(),
                             (info_.flags & BASS_SAMPLE_MONO) != 0 ? 1u : source_->Channels(),
                             info_.flags)),
      attributes_(format_.rate), history_(format_.channels, format_.rate), rate_(format_.channels) {
  attributes_.Set(BASS_ATTRIB_SRC, DefaultQuality(info_.ctype));
}

// Those BASS lets change; the music ones on a music only, as their bits
// mean others on a stream.
DWORD Channel::SetFlags(DWORD flags, DWORD mask) {
  constexpr DWORD kAny = BASS_SAMPLE_LOOP | BASS_SAMPLE_MUTEMAX | BASS_STREAM_AUTOFREE;
  constexpr DWORD kStream = BASS_STREAM_RESTRATE;
  constexpr DWORD kMusic = BASS_MUSIC_RAMP | BASS_MUSIC_RAMPS | BASS_MUSIC_SURROUND |
                           BASS_MUSIC_SURROUND2 | BASS_MUSIC_FT2PAN | BASS_MUSIC_PT1MOD |
                           BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX | BASS_MUSIC_NONINTER |
                           BASS_MUSIC_SINCINTER | BASS_MUSIC_STOPBACK;
  mask &= kAny | (info_.music != nullptr ? kMusic : info_.ctype != BASS_CTYPE_SAMPLE ? kStream : 0);
  info_.flags = (info_.flags & ~mask) | (flags & mask);
  if (info_.music != nullptr) info_.music->SetFlags(info_.flags);
  return info_.flags;
}

int Channel::Play(bool restart) {
  if (Decoding()) return BASS_ERROR_DECODE;
  if (restart || ended_) Rewind();
  playing_ = true;
  paused_ = false;
  wantsFree_ = false;
  return BASS_OK;
}

int Channel::Pause() {
  if (Decoding()) return BASS_ERROR_DECODE;
  if (!playing_) return BASS_ERROR_NOPLAY;
  paused_ = true;
  return BASS_OK;
}

void Channel::Stop() {
  ++epoch_;
  playing_ = paused_ = stalled_ = false;
  if (push_ != nullptr) push_->Clear();
  if ((info_.flags & BASS_STREAM_AUTOFREE) != 0) wantsFree_ = true;
}

DWORD Channel::State() const {
  if (Decoding())
    return ended_ ? BASS_ACTIVE_STOPPED : stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
  if (!playing_) return BASS_ACTIVE_STOPPED;
  if (paused_) return BASS_ACTIVE_PAUSED;
  return stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
}

std::vector<FiredSync> Channel::Free() {
  Stop();
  freed_ = true;
  if (DownloadControl* download = source_->Control()) download->End();
  Fire(BASS_SYNC_FREE, 0, 0, nullptr);
  return TakeFired();
}

std::optional<uint64_t> Channel::Length() const { return source_->Frames(); }

// Just past a loop's jump the frames ahead may reach back before it: what
// plays then is the end of the loop.
uint64_t Channel::Position() const {
  const uint64_t ahead = Ahead();
  const uint64_t pulled = position_ + tailPulled_;
  if (ahead <= pulled - jumpAt_) return std::min(pulled - ahead, position_);
  const uint64_t before = ahead - (pulled - jumpAt_);
  const uint64_t end = End().value_or(jumpAt_ + before);
  return end - std::min(end, before);
}

bool Channel::SetPosition(uint64_t frame) {
  std::optional<uint64_t> length = Length();
  if (length && frame > *length) return false;
  if (!source_->Seek(frame)) return false;
  ++epoch_;
  position_ = jumpAt_ = frame;
  tailLeft_ = tailPulled_ = 0;
  ahead_.clear();
  aheadPos_ = 0;
  unchained_.clear();
  rate_.Reset();
  ResetEffects();
  sourceEnded_ = ended_ = stalled_ = false;
  Fire(BASS_SYNC_SETPOS, 0, 0, nullptr);
  return true;
}

bool Channel::SetEnd(uint64_t frame) {
  std::optional<uint64_t> length = Length();
  if (length && frame > *length) return false;
  end_ = frame;
  // Already past it: the data has ended.
  if (Position() >= frame) sourceEnded_ = true;
  return true;
}

bool Channel::SetLoopStart(uint64_t frame) {
  std::optional<uint64_t> end = End();
  if (end && frame >= *end) return false;
  loopStart_ = frame;
  return true;
}

void Channel::Rewind() {
  if (push_ != nullptr) push_->Clear();
  if (SetPosition(0)) return;
  // A push stream has no positions to seek: it starts again empty.
  ++epoch_;
  position_ = jumpAt_ = 0;
  tailLeft_ = tailPulled_ = 0;
  ahead_.clear();
  aheadPos_ = 0;
  unchained_.clear();
  rate_.Reset();
  sourceEnded_ = ended_ = stalled_ = false;
}

bool Channel::SetAttribute(DWORD attrib, float value) {
  if (!ValidAttribute(attrib, value)) return false;
  if (attrib == BASS_ATTRIB_FREQ && value == 0) value = static_cast<float>(format_.rate);
  attributes_.Set(attrib, value);
  if (attrib == BASS_ATTRIB_VOLDSP || attrib == BASS_ATTRIB_VOLDSP_PRIORITY) SetVolumeDsp();
  Fire(BASS_SYNC_ATTRIB, 0, 0, nullptr, attrib);
  return true;
}

size_t Channel::WholeGranules(size_t frames) const {
  const size_t granule = attributes_.Granule();
  return granule == 0 || frames < granule ? frames : frames / granule * granule;
}

uint64_t Channel::TailFrames() const {
  return static_cast<uint64_t>(std::llround(double(attributes_.Tail()) * format_.rate));
}

bool Channel::PlayedToLength() const {
  if ((info_.flags & BASS_SAMPLE_LOOP) != 0 || !End() || Position() < *End()) return false;
  // No tail begun yet: at the length unless one is to follow.
  if (tailLeft_ == 0 && tailPulled_ == 0) return TailFrames() == 0;
  return sourceEnded_ && Ahead() == 0;
}

float Channel::Attribute(DWORD attrib) const {
  switch (attrib) {
  case BASS_ATTRIB_CPU:
    return attributes_.Cpu();
  case BASS_ATTRIB_BITRATE: {
    std::optional<uint64_t> frames = Length();
    if (info_.fileBytes == 0 || !frames || *frames == 0) return 0;
    double seconds = static_cast<double>(*frames) / format_.rate;
    return static_cast<float>(static_cast<double>(info_.fileBytes) * 8 / seconds / 1000);
  }
  default:
    return attributes_.Get(attrib);
  }
}

// A volume slide to -1 fades out and then stops the channel. A music's own
// attributes slide from where the music has them.
int Channel::Slide(DWORD attrib, float value, double seconds) {
  const bool log = (attrib & BASS_SLIDE_LOG) != 0;
  attrib &= ~BASS_SLIDE_LOG;
  Music* music = Music::IsMusicAttribute(attrib) ? info_.music : nullptr;
  if (!ChannelAttributes::Slidable(attrib) || (Music::IsMusicAttribute(attrib) && music == nullptr))
    return BASS_ERROR_ILLTYPE;
  if (attrib == BASS_ATTRIB_FREQ && value == 0) value = static_cast<float>(format_.rate);
  const bool fadeOut = attrib == BASS_ATTRIB_VOL && value == -1;
  if (fadeOut) value = 0;
  float from = 0;
  if (music != nullptr) {
    if (const int error = music->CheckAttribute(attrib, value); error != BASS_OK) return error;
    if (const int error = music->Attribute(attrib, from); error != BASS_OK) return error;
  } else {
    if (!ValidAttribute(attrib, value)) return BASS_ERROR_ILLPARAM;
    from = attributes_.Get(attrib);
  }
  if (seconds > 0) {
    attributes_.Slide(attrib, log, from, value, seconds, fadeOut);
    return BASS_OK;
  }
  if (music != nullptr) {
    attributes_.StopSlide(attrib);
    music->SetAttribute(attrib, value);
  } else {
    SetAttribute(attrib, value);
  }
  if (fadeOut) Stop();
  return BASS_OK;
}

void Channel::AdvanceSlides(double seconds, std::vector<FiredSync>* later) {
  attributes_.Advance(
      seconds,
      [&](DWORD attrib, float value) {
        if (Music::IsMusicAttribute(attrib)) info_.music->SetAttribute(attrib, value);
        if (attrib == BASS_ATTRIB_VOLDSP) SetVolumeDsp();
      },
      [&](DWORD attrib) { Fire(BASS_SYNC_SLIDE, 0, 0, later, attrib); }, [&] { Stop(); });
}

DWORD Channel::AddSync(DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  DWORD sync = nextHandle++;
  syncs_.Add({sync, type, param, proc, user});
  return sync;
}

DWORD Channel::AddDsp(DSPPROC* proc, void* user, int priority) {
  DWORD handle = nextHandle++;
  chain_.AddDsp(handle, proc, user, priority);
  return handle;
}

DWORD Channel::AddEffect(DWORD type, int priority) {
  std::unique_ptr<Effect> effect = MakeEffect(type, format_.rate, format_.channels);
  if (effect == nullptr) return 0;
  DWORD handle = nextHandle++;
  chain_.AddEffect(handle, std::move(effect), priority);
  return handle;
}

bool Channel::RemoveStage(DWORD handle, DWORD tailMs) {
  return chain_.Remove(handle, static_cast<size_t>(uint64_t(tailMs) * format_.rate / 1000));
}

// BASS_ATTRIB_VOLDSP is a stage of the chain at BASS_ATTRIB_VOLDSP_PRIORITY,
// there while it is not 1.
void Channel::SetVolumeDsp() {
  chain_.SetVolumeStage(attributes_.VolumeDsp() != 1,
                        static_cast<int>(attributes_.Get(BASS_ATTRIB_VOLDSP_PRIORITY)));
}

template <class Call> bool Channel::Unlocked(Call&& call) {
  const uint64_t epoch = epoch_;
  Lock* lock = lock_;
  lock_ = nullptr;
  lock->unlock();
  call();
  lock->lock();
  lock_ = lock;
  return !freed_ && epoch == epoch_;
}

// Calls or queues the syncs of `kind` that are due, as ChannelSyncs::Due
// and Dispatch describe.
void Channel::Fire(DWORD kind, uint64_t from, uint64_t to, std::vector<FiredSync>* later,
                   DWORD data) {
  Dispatch(syncs_.Due(kind, from, to, data), later, data);
}

void Channel::Dispatch(const std::vector<ChannelSyncs::Sync>& due, std::vector<FiredSync>* later,
                       DWORD data) {
  syncs_.Dispatch(due, handle_, data, lock_ != nullptr, later,
                  [&](const FiredSync& fired) { Unlocked([&] { fired.Call(); }); });
}

// The syncs of what the source passed, row by row: MUSICPOS ones, then
// those of the notes begun there (data: the note, and the volume in the high
// word), then those of its sync effects (data: the position, or x); END ones
// at the end of a song that plays on.
void Channel::FirePassed(const PcmSource::Passed& passed, std::vector<FiredSync>* later) {
  for (uint32_t at : passed.rows) {
    Dispatch(syncs_.DueAtRow(at), later, 0);
    for (const PcmSource::Passed::Note& note : passed.notes)
      if (note.at == at)
        Dispatch(syncs_.DueAtNote(note.instrument, note.note), later,
                 note.note | note.volume << 16);
    for (const PcmSource::Passed::Mark& mark : passed.marks) {
      if (mark.at != at) continue;
      Dispatch(syncs_.DueAtMark(false), later, mark.at);
      Dispatch(syncs_.DueAtMark(true), later, mark.value);
    }
  }
  if (passed.end) Fire(BASS_SYNC_END, 0, 0, later);
}

// A stream procedure is called with the mutex let go. What the source gave
// enters the channel finite, before its chain, so that no NaN or INF
// reaches a DSP or stays in an effect's state.
size_t Channel::ReadSource(float* out, size_t frames) {
  size_t got = 0;
  if (!source_->CallsUser() || lock_ == nullptr)
    got = source_->Read(out, frames);
  else if (!Unlocked([&] { got = source_->Read(out, frames); }))
    return 0;
  if (mayBeNonFinite_) SilenceNonFinite(out, got * source_->Channels());
  return got;
}

// The chain on a piece of the channel's data; false when a DSP freed,
// stopped or moved the channel.
bool Channel::RunChain(float* data, size_t frames) {
  return chain_.Run(format_, data, frames, attributes_.VolumeDsp(), lock_ != nullptr,
                    [&](const ChannelChain::Stage& stage, void* buffer, DWORD bytes) {
                      return Unlocked([&] {
                        journal::Called("dsp", stage.handle, handle_);
                        stage.proc(stage.handle, handle_, buffer, bytes, stage.user);
                      });
                    });
}

void Channel::FireSourceEvents(std::vector<FiredSync>* later) {
  while (const uint32_t events = source_->TakeEvents()) {
    if ((events & kEventMeta) != 0) Fire(BASS_SYNC_META, 0, 0, later);
    if ((events & kEventLink) != 0) Fire(BASS_SYNC_OGG_CHANGE, 0, 0, later);
    if ((events & kEventDownloaded) != 0) Fire(BASS_SYNC_DOWNLOAD, 0, 0, later);
  }
}

// STALL's data: 0 when the data ran short, 1 when playback resumes.
void Channel::SetStalled(bool stalled, std::vector<FiredSync>* later) {
  if (stalled == stalled_) return;
  stalled_ = stalled;
  Fire(BASS_SYNC_STALL, 0, 0, later, stalled ? 0 : 1);
}

// Frames of the channel's format from the source through the chain,
// stopping at the next position sync so that it is called at its very
// frame. Stops early when a callback freed, stopped or moved the channel.
size_t Channel::Pull(float* out, size_t frames, std::vector<FiredSync>* later) {
  StopInPlace();
  // What was rendered ahead comes first: it has been through the chain.
  const size_t done = std::min(frames, (ahead_.size() - aheadPos_) / format_.channels);
  std::copy_n(ahead_.begin() + static_cast<ptrdiff_t>(aheadPos_), done * format_.channels, out);
  history_.Remember(out, done);
  aheadPos_ += done * format_.channels;
  if (aheadPos_ == ahead_.size()) ahead_.clear(), aheadPos_ = 0;
  if (done == frames) return done;
  float* const rest = out + done * format_.channels;
  return done + (Granular() ? PullGranules(rest, frames - done, later)
                            : PullFresh(rest, frames - done, later, true));
}

// Past the data's end (and not looping), TAIL's time of silence follows,
// through the chain, so that its effects ring out; the source has ended
// once that has been pulled.
size_t Channel::PullFresh(float* out, size_t frames, std::vector<FiredSync>* later, bool chained) {
  const size_t chans = source_->Channels();
  size_t done = 0;
  while (done < frames && !sourceEnded_ && !freed_) {
    if (tailLeft_ > 0) {
      float* dest = out + done * format_.channels;
      const size_t got = static_cast<size_t>(std::min<uint64_t>(tailLeft_, frames - done));
      std::fill_n(dest, got * format_.channels, 0.0f);
      if (chained && !RunChain(dest, got)) break;
      if (chained && !peeking_) history_.Remember(dest, got);
      tailLeft_ -= got;
      tailPulled_ += got;
      done += got;
      sourceEnded_ = tailLeft_ == 0;
      continue;
    }
    const uint64_t epoch = epoch_;
    size_t want = syncs_.UntilNextPosition(position_, frames - done);
    // Up to the end that was set; there the source counts as ended.
    const bool atEnd = end_ && position_ >= *end_;
    if (end_ && !atEnd) want = static_cast<size_t>(std::min<uint64_t>(want, *end_ - position_));
    float* dest = out + done * format_.channels;
    size_t got;
    if (atEnd) {
      got = 0;
    } else if (chans == format_.channels) {
      got = ReadSource(dest, want);
    } else {
      pulled_.resize(want * chans);
      got = ReadSource(pulled_.data(), want);
      for (size_t f = 0; f < got; ++f) {
        float sum = 0;
        for (size_t c = 0; c < chans; ++c)
          sum += pulled_[f * chans + c];
        dest[f] = sum / static_cast<float>(chans);
      }
    }
    if (epoch != epoch_ || freed_) break;
    FireSourceEvents(later);
    if (epoch != epoch_ || freed_) break;
    if (chained && got > 0 && !RunChain(dest, got)) break;
    if (chained && !peeking_) history_.Remember(dest, got);
    uint64_t from = position_;
    position_ += got;
    done += got;
    if (got > 0) Fire(BASS_SYNC_POS, from, position_, later);
    if (epoch != epoch_ || freed_) break;
    if (const PcmSource::Passed* passed = source_->Passes(); passed != nullptr && !atEnd)
      FirePassed(*passed, later);
    if (epoch != epoch_ || freed_) break;
    if (got < want || atEnd) {
      if (!atEnd && !source_->Ended()) break; // behind: the rest waits
      if ((info_.flags & BASS_SAMPLE_LOOP) != 0 && source_->Seek(loopStart_)) {
        position_ = jumpAt_ = loopStart_;
        Fire(BASS_SYNC_END, 0, 0, later);
        continue;
      }
      tailLeft_ = TailFrames();
      sourceEnded_ = tailLeft_ == 0;
    }
  }
  return done;
}

// Whole granules of the source's frames go through the chain at once;
// those short of one wait in `unchained_` (while the source is behind), and
// what the granules hold beyond `frames` waits in `ahead_`. At the end, the
// last piece goes as it is. A callback that moved the channel meanwhile
// leaves nothing: what was pulled is stale.
size_t Channel::PullGranules(float* out, size_t frames, std::vector<FiredSync>* later) {
  const size_t chans = format_.channels;
  const size_t granule = std::max<size_t>(attributes_.Granule(), 1); // 1: what waits goes on
  const size_t held = unchained_.size() / chans;
  const size_t want = (std::max(frames, held) + granule - 1) / granule * granule;
  granules_.resize(want * chans);
  std::copy(unchained_.begin(), unchained_.end(), granules_.begin());
  unchained_.clear();
  const uint64_t epoch = epoch_;
  const size_t got = held + PullFresh(granules_.data() + held * chans, want - held, later, false);
  if (epoch != epoch_ || freed_) return 0;
  const size_t whole = sourceEnded_ ? got : got / granule * granule;
  unchained_.assign(granules_.begin() + static_cast<ptrdiff_t>(whole * chans),
                    granules_.begin() + static_cast<ptrdiff_t>(got * chans));
  if (whole > 0 && !RunChain(granules_.data(), whole)) return 0;
  const size_t given = std::min(frames, whole);
  std::copy_n(granules_.begin(), given * chans, out);
  if (!peeking_) history_.Remember(out, given);
  ahead_.assign(granules_.begin() + static_cast<ptrdiff_t>(given * chans),
                granules_.begin() + static_cast<ptrdiff_t>(whole * chans));
  aheadPos_ = 0;
  return given;
}

// Frames of the channel's format at the output's rate, `step` source frames
// to each: straight from the source when that is 1, else through the
// channel's rate conversion.
size_t Channel::Produce(float* out, size_t frames, double step, std::vector<FiredSync>* later) {
  if (step == 1.0) {
    // What was taken in at another step plays first, none of it lost.
    StopInPlace();
    rate_.Leave(ahead_, aheadPos_);
    return Pull(out, frames, later);
  }
  const int quality = static_cast<int>(attributes_.Get(BASS_ATTRIB_SRC));
  const size_t made = ProduceInPlace(out, frames, step, quality);
  if (made == frames) return made;
  StopInPlace();
  return made + rate_.Produce(
                    out + made * format_.channels, frames - made, step, quality,
                    [&](float* space, size_t n) -> std::optional<size_t> {
                      const uint64_t epoch = epoch_;
                      const size_t got = Pull(space, n, later);
                      if (epoch != epoch_)
                        return std::nullopt; // moved meanwhile: what was pulled is stale
                      return got;
                    },
                    // Ended once what waits ahead (a granule's rest) has gone in too.
                    [&] { return sourceEnded_ && aheadPos_ == ahead_.size(); });
}

size_t Channel::ProduceInPlace(float* out, size_t frames, double step, int quality) {
  uint64_t total = 0;
  const float* data = source_->InPlace(total);
  if (data == nullptr || source_->Channels() != format_.channels || !chain_.Empty() || end_ ||
      sourceEnded_ || aheadPos_ != ahead_.size() || !unchained_.empty() ||
      attributes_.Tail() != 0 || position_ > total)
    return 0;
  // Short of the next position sync, the last frame's too: pulling on to
  // it calls it.
  const size_t rest = static_cast<size_t>(total - position_);
  const size_t until = syncs_.UntilNextPosition(position_, rest + 1);
  const uint64_t front = until <= rest ? position_ + until - 1 : total;
  const size_t made = rate_.ProduceInPlace(
      out, frames, step, quality, data, total, position_, position_ - jumpAt_, front,
      [&](uint64_t from, uint64_t to) {
        history_.Remember(data + from * format_.channels, static_cast<size_t>(to - from));
      });
  // Data read in place has not entered through ReadSource.
  if (mayBeNonFinite_) SilenceNonFinite(out, made * format_.channels);
  return made;
}

void Channel::StopInPlace() {
  if (!rate_.InPlace()) return;
  rate_.StopInPlace(position_);
  source_->Seek(position_);
}

void Channel::Finish(std::vector<FiredSync>* later) {
  ended_ = true;
  playing_ = paused_ = stalled_ = false;
  if ((info_.flags & BASS_STREAM_AUTOFREE) != 0) wantsFree_ = true;
  Fire(BASS_SYNC_END, 0, 0, later);
}

void Channel::Mix(Lock& lock, float* mix, size_t frames, uint32_t outRate,
                  std::vector<FiredSync>& later, std::chrono::steady_clock::time_point& since) {
  if (busy_ || !playing_ || paused_) return; // busy: rendered ahead by another thread now
  busy_ = true;
  lock_ = &lock;
  const size_t chans = format_.channels;
  // Mono and stereo steps on the stack, which stays in the cache from one
  // channel to the next; more channels in a buffer of the channel's own.
  float onStack[kChunkFrames * 2];
  if (chans > 2) produced_.resize(kChunkFrames * chans);
  float* const in = chans > 2 ? produced_.data() : onStack;
  const float global = GlobalGain(info_.ctype);
  size_t done = 0;
  while (done < frames && playing_ && !paused_ && !freed_) {
    const uint64_t epoch = epoch_;
    size_t chunk = std::min(frames - done, kChunkFrames);
    float vol0 = attributes_.Volume(), pan0 = attributes_.Pan();
    AdvanceSlides(static_cast<double>(chunk) / outRate, &later);
    if (!playing_) break;
    const double rate = attributes_.Freq() * gain_.RateFactor();
    const size_t made = Produce(in, chunk, rate / outRate, &later);
    gain_.Add(mix + done * 2, in, chans, made, chunk, global, {vol0, pan0},
              {attributes_.Volume(), attributes_.Pan()});
    done += made;
    // A callback freed, stopped or moved it: what came before plays, then
    // on anew from where it is now.
    if (freed_) break;
    if (epoch != epoch_) {
      if (made == 0) break;
      continue;
    }
    if (made < chunk) {
      if (sourceEnded_ && rate_.Drained() && ahead_.empty())
        Finish(&later);
      else
        SetStalled(true, &later);
      break;
    }
    SetStalled(false, &later);
    // Played to the very end of a known length: stopped now, not a step late.
    if (!rate_.Resampling() && PlayedToLength()) {
      Finish(&later);
      break;
    }
  }
  lock_ = nullptr;
  busy_ = false;
  // The share of real time the channel took, smoothed over blocks.
  const auto end = std::chrono::steady_clock::now();
  const double spent = std::chrono::duration<double>(end - since).count();
  since = end;
  const double audio = static_cast<double>(frames) / outRate;
  const float cpu = attributes_.Cpu();
  attributes_.SetCpu(cpu + (static_cast<float>(spent / audio * 100) - cpu) * kCpuSmoothing);
}

size_t Channel::Decode(Lock& lock, float* out, size_t frames) {
  if (ended_ || busy_) return 0;
  busy_ = true;
  lock_ = &lock;
  // While a slide runs, a step at a time, so that it moves with the data
  // decoded; else at once, so that a DSP sees the block asked for.
  size_t got = 0;
  while (got < frames && !freed_) {
    const size_t step =
        attributes_.Sliding(kAttribAny) ? std::min(frames - got, kChunkFrames) : frames - got;
    const size_t pulled = Pull(out + got * format_.channels, step, nullptr);
    got += pulled;
    AdvanceSlides(static_cast<double>(pulled) / format_.rate, nullptr);
    if (pulled < step) break;
  }
  SetStalled(got < frames && !sourceEnded_, nullptr);
  if (!freed_ && ahead_.empty() && (sourceEnded_ || PlayedToLength())) Finish(nullptr);
  lock_ = nullptr;
  busy_ = false;
  return got;
}

size_t Channel::Peek(Lock& lock, float* out, size_t frames) {
  if (ended_ || busy_) return 0;
  const size_t chans = format_.channels;
  ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<ptrdiff_t>(aheadPos_));
  aheadPos_ = 0;
  size_t have = ahead_.size() / chans;
  if (have < frames && !sourceEnded_) {
    busy_ = true;
    std::vector<float> taken(ahead_);
    ahead_.clear();
    std::vector<float> more((frames - have) * chans);
    const uint64_t epoch = epoch_;
    lock_ = &lock;
    peeking_ = true;
    size_t got = Pull(more.data(), frames - have, nullptr);
    peeking_ = false;
    lock_ = nullptr;
    busy_ = false;
    if (epoch == epoch_) {
      taken.insert(taken.end(), more.begin(), more.begin() + static_cast<ptrdiff_t>(got * chans));
      taken.insert(taken.end(), ahead_.begin() + static_cast<ptrdiff_t>(aheadPos_),
                   ahead_.end()); // a granule's rest
      aheadPos_ = 0;
      ahead_ = std::move(taken);
    }
    have = ahead_.size() / chans;
  }
  size_t n = std::min(frames, have);
  if (out != nullptr) std::copy_n(ahead_.begin(), n * chans, out);
  return n;
}

size_t Channel::Heard(Lock& lock, float* out, size_t frames) {
  frames = std::min(frames, ChannelHistory::kMostFrames);
  history_.Keep(frames);
  // The mixer may be inside this channel's stream procedure or a callback
  // of its pull, the mutex let go: what it pulls is kept from now on, so
  // it is waited for a moment rather than the reading answered with
  // nothing. Only a moment, as the one asking may be that callback itself.
  for (int waits = 0; busy_ && !freed_ && waits < kBusyWaits; ++waits) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  const size_t got =
      history_.Held() >= frames ? history_.Recent(out, frames) : Peek(lock, out, frames);
  std::fill(out + got * format_.channels, out + frames * format_.channels, 0.0f);
  return frames;
}

} // namespace hostbass
