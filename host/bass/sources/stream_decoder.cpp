/*
 * Read hands out interleaved floats from ready_ and calls DecodeMore when that runs dry. The
 * subclass answers through Deliver or DeliverInterleaved, which put the frames into remixed_ in
 * the channel's layout; Convert then appends them to ready_ at the channel's rate. ReadBytes and
 * SeekBytes serve the other side, feeding the decoding library from bytes_. A subclass must set
 * rate_ and channels_ before the first Read, since buffer sizes are divided by channels_.
 */
#include "sources/stream_decoder.h"

#include <samplerate.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hostbass {

StreamDecoder::~StreamDecoder() {
  if (resampler_ != nullptr) src_delete(resampler_);
}

size_t StreamDecoder::ReadBytes(void* buffer, size_t size) {
  if (opening_) return bytes_->Read(buffer, size);
  const size_t n = bytes_->ReadNow(buffer, size);
  // The decoding libraries tell "none yet" from the end by errno.
  errno = n == 0 && !bytes_->AtEnd() ? EAGAIN : 0;
  return n;
}

int StreamDecoder::SeekBytes(int64_t offset, int whence) {
  // An unknown length counts as 0, so SEEK_END with a negative offset then fails as a target below
  // 0.
  const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(bytes_->Tell())
                       : whence == SEEK_END ? static_cast<int64_t>(bytes_->Length().value_or(0))
                                            : 0;
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
      !bytes_->Seek(static_cast<uint64_t>(target)))
    return -1;
  return 0;
}

size_t StreamDecoder::Read(float* out, size_t frames) {
  // Frames decoded while opening wait for the buffer as the rest do.
  if (!started_) {
    if (!bytes_->Ready(kMinReady)) return 0;
    started_ = true;
  }
  size_t done = 0;
  while (done < frames && !ended_) {
    const size_t have = (ready_.size() - readyPos_) / channels_;
    if (have > 0) {
      const size_t n = std::min(have, frames - done);
      std::copy_n(ready_.begin() + static_cast<ptrdiff_t>(readyPos_), n * channels_,
                  out + done * channels_);
      readyPos_ += n * channels_;
      done += n;
      continue;
    }
    ready_.clear();
    readyPos_ = 0;
    if (!bytes_->Ready(kMinReady)) break;
    if (!DecodeMore()) {
      // A false from DecodeMore ends the stream only when the bytes are at their end; otherwise
      // the short count stands for "not yet" and a later Read tries again.
      if (bytes_->AtEnd()) ended_ = true;
      break;
    }
  }
  return done;
}

void StreamDecoder::Flush() {
  ready_.clear();
  readyPos_ = 0;
  // The filter's history belongs to the old place; with resampledFrom_ at 0, DrainResampler adds
  // none of it to ready_ later.
  if (resampler_ != nullptr) src_reset(resampler_);
  resampledFrom_ = 0;
  ended_ = false;
}

void StreamDecoder::Deliver(const float* const* planes, size_t frames, uint32_t rate,
                            uint32_t channels) {
  remixed_.resize(frames * channels_);
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels_; ++c) {
      float v;
      // A mono channel gets the mean of the link's channels. Otherwise channels map by index,
      // wrapping round: a mono link fills both sides of stereo, and a 6-channel link gives stereo
      // its first two.
      if (channels_ == 1 && channels > 1) {
        v = 0;
        for (uint32_t i = 0; i < channels; ++i)
          v += planes[i][f];
        v /= static_cast<float>(channels);
      } else {
        v = planes[c % channels][f];
      }
      remixed_[f * channels_ + c] = v;
    }
  Convert(rate);
}

void StreamDecoder::DeliverInterleaved(const float* in, size_t frames, uint32_t rate,
                                       uint32_t channels) {
  if (channels == channels_) {
    remixed_.assign(in, in + frames * channels);
    Convert(rate);
    return;
  }
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  std::vector<const float*> pointers(channels);
  for (uint32_t c = 0; c < channels; ++c) {
    for (size_t f = 0; f < frames; ++f)
      planes[c][f] = in[f * channels + c];
    pointers[c] = planes[c].data();
  }
  Deliver(pointers.data(), frames, rate, channels);
}

// The frames that the resampler still holds of the link before, so that a
// change of rate loses none.
void StreamDecoder::DrainResampler() {
  // resampledFrom_ is 0 while the resampler holds nothing to give, so Convert may call this at any
  // change of rate.
  if (resampler_ == nullptr || resampledFrom_ == 0) return;
  std::vector<float> out(1024 * channels_);
  const float none = 0; // libsamplerate wants an input even when it has none
  SRC_DATA data{};
  data.data_in = &none;
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size() / channels_);
  data.end_of_input = 1;
  data.src_ratio = double(rate_) / double(resampledFrom_);
  // One call gives at most 1024 frames, so it repeats until none come.
  while (src_process(resampler_, &data) == 0 && data.output_frames_gen > 0)
    ready_.insert(ready_.end(), out.begin(),
                  out.begin() + static_cast<ptrdiff_t>(data.output_frames_gen * channels_));
  src_reset(resampler_);
  resampledFrom_ = 0;
}

// A link at another rate than the channel's goes through libsamplerate.
void StreamDecoder::Convert(uint32_t rate) {
  const size_t frames = remixed_.size() / channels_;
  // Comes before the new frames are added, because the held ones are earlier in time.
  if (rate != resampledFrom_) DrainResampler();
  if (rate == rate_ || rate == 0) {
    ready_.insert(ready_.end(), remixed_.begin(), remixed_.end());
    return;
  }
  int error = 0;
  if (resampler_ == nullptr)
    resampler_ = src_new(SRC_SINC_FASTEST, static_cast<int>(channels_), &error);
  if (resampler_ == nullptr) return;
  resampledFrom_ = rate;
  const double ratio = double(rate_) / double(rate);
  // The converted length and 16 frames to spare: 1000 frames from 44100 to 48000 Hz get room for
  // 1088 + 16 = 1104.
  std::vector<float> out((static_cast<size_t>(double(frames) * ratio) + 16) * channels_);
  SRC_DATA data{};
  data.data_in = remixed_.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size() / channels_);
  data.src_ratio = ratio;
  while (data.input_frames > 0 && src_process(resampler_, &data) == 0) {
    ready_.insert(ready_.end(), out.begin(),
                  out.begin() + static_cast<ptrdiff_t>(data.output_frames_gen * channels_));
    // With nothing taken and nothing given, input_frames would stay the same and the loop would
    // not end.
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    data.data_in += data.input_frames_used * channels_;
    data.input_frames -= data.input_frames_used;
  }
}

} // namespace hostbass
