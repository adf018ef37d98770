// Ogg Vorbis through libvorbisfile. A stream (an Ogg radio, a download
// still arriving) is read without libvorbisfile's seeking: each new logical
// bitstream (a new song) brings its own headers and comments, and playback
// goes on across them. A file is read seekable, with its length.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "conventions.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

// The most frames asked of one ov_read_float call; it may give fewer.
constexpr int kDecodeFrames = 2048;
// In bytes per second, for streams that state no nominal bitrate; the same as a nominal 128000
// bits per second divided by 8.
constexpr uint32_t kDefaultByteRate = 16000;

class VorbisDecoder final : public StreamDecoder {
public:
  explicit VorbisDecoder(std::unique_ptr<ByteSource> bytes) : StreamDecoder(std::move(bytes)) {}
  ~VorbisDecoder() override {
    if (open_) ov_clear(&file_);
  }

  bool Open() {
    // All there (a file, or a download already ended): seekable.
    seekable_ = bytes_->Available() == UINT64_MAX && bytes_->Length().has_value();
    if (!OpenFile()) return false;
    const vorbis_info* info = ov_info(&file_, -1);
    if (info == nullptr || info->rate <= 0 || info->channels <= 0) return false;
    rate_ = static_cast<uint32_t>(info->rate);
    channels_ = static_cast<uint32_t>(info->channels);
    format_.ctype = BASS_CTYPE_STREAM_OGG;
    format_.vorbisTags = CommentList(ov_comment(&file_, -1));
    comments_ = format_.vorbisTags;
    vendor_ = Vendor();
    serial_ = ov_serialnumber(&file_, -1);
    if (info->bitrate_nominal > 0) nominalBytes_ = static_cast<uint64_t>(info->bitrate_nominal / 8);
    audioStart_ = bytes_->Tell();
    bytes_->KnowByteRate(nominalBytes_ > 0 ? static_cast<uint32_t>(nominalBytes_)
                                           : kDefaultByteRate);
    opening_ = false;
    if (seekable_) KnowLength();
    return true;
  }

  uint32_t Links() const override { return static_cast<uint32_t>(linkStarts_.size()); }
  std::optional<uint64_t> LinkStart(uint32_t link) const override {
    if (link >= linkStarts_.size()) return std::nullopt;
    return linkStarts_[link];
  }
  // The last link starting at or before `frame`: with starts 0 and 441000, frame 440999 is in link
  // 0 and frame 441000 in link 1. A frame past the end counts as the last link.
  std::optional<uint32_t> LinkAt(uint64_t frame) const override {
    if (linkStarts_.empty()) return std::nullopt;
    uint32_t link = 0;
    while (link + 1 < linkStarts_.size() && linkStarts_[link + 1] <= frame)
      ++link;
    return link;
  }

  std::optional<uint64_t> Frames() const override { return frames_; }
  bool Seek(uint64_t frame) override {
    if (!open_) return false;
    if (!seekable_ && !ReopenSeekable()) return open_ && SeekAsStream(frame);
    if (ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) != 0) return false;
    Flush();
    return true;
  }

private:
  bool OpenFile() {
    ov_callbacks callbacks{&VorbisDecoder::ReadCallback, nullptr, nullptr, nullptr};
    if (seekable_) {
      callbacks.seek_func = &VorbisDecoder::SeekCallback;
      callbacks.tell_func = &VorbisDecoder::TellCallback;
    }
    open_ = ov_open_callbacks(this, &file_, nullptr, 0, callbacks) == 0;
    return open_;
  }

  void KnowLength() {
    const ogg_int64_t total = ov_pcm_total(&file_, -1);
    if (total > 0) frames_ = static_cast<uint64_t>(total);
    FindLinks();
  }

  // A download read as a stream that has now all come is a file: opened
  // again seekable, so that a seek lands on its frame. libvorbisfile's
  // state cannot be moved, so a failure leaves the stream ended.
  bool ReopenSeekable() {
    const std::optional<uint64_t> length = bytes_->Length();
    if (bytes_->Available() != UINT64_MAX || !length ||
        bytes_->FilePosition(BASS_FILEPOS_DOWNLOAD) != length || !bytes_->Seek(0))
      return false;
    ov_clear(&file_);
    seekable_ = true;
    if (!OpenFile()) return false;
    KnowLength();
    return true;
  }

  // A download of known length, read as a stream, goes to the byte offset
  // that its rate gives (on a new connection when it has not arrived,
  // NET_SEEK); libvorbisfile plays on from the next page there, past the
  // gap. The rate is what a second or more of decoding measured, else the
  // nominal one, which a well-compressed file can undercut so far that the
  // guess falls past its end: it is then held to the file's last pages
  // (twice the page libogg usually makes).
  bool SeekAsStream(uint64_t frame) {
    const std::optional<uint64_t> length = bytes_->Length();
    uint64_t perSecond = nominalBytes_;
    if (const ogg_int64_t decoded = ov_pcm_tell(&file_);
        decoded >= ogg_int64_t(rate_) && bytes_->Tell() > audioStart_)
      perSecond = (bytes_->Tell() - audioStart_) * rate_ / static_cast<uint64_t>(decoded);
    if (!length || perSecond == 0 || rate_ == 0 || *length <= audioStart_) return false;
    constexpr uint64_t kLastPages = 8192;
    const uint64_t lastPage = std::max(audioStart_, *length - std::min(*length, kLastPages));
    const uint64_t offset = std::min(audioStart_ + frame * perSecond / rate_, lastPage);
    if (!bytes_->Seek(offset)) return false;
    Flush();
    return true;
  }

  // Where each logical bitstream starts, in frames at the first one's rate,
  // to which the later ones are converted.
  void FindLinks() {
    uint64_t start = 0;
    for (long link = 0; link < ov_streams(&file_); ++link) {
      // Pushed before the checks, so a link of unknown length still has its start, but no link
      // after it gets one.
      linkStarts_.push_back(start);
      const vorbis_info* info = ov_info(&file_, static_cast<int>(link));
      const ogg_int64_t frames = ov_pcm_total(&file_, static_cast<int>(link));
      if (info == nullptr || info->rate <= 0 || frames < 0) break;
      // With a first link of 441000 frames at 44100 Hz and a second of 480000 at 48000 Hz, the
      // second adds 480000 * 44100 / 48000 = 441000, and a third starts at 882000.
      start += static_cast<uint64_t>(frames) * rate_ / static_cast<uint64_t>(info->rate);
    }
  }

  static size_t ReadCallback(void* buffer, size_t size, size_t count, void* self) {
    // libvorbisfile asks with an item size of 1, so a count of bytes is also the count of items it
    // expects.
    return static_cast<VorbisDecoder*>(self)->ReadBytes(buffer, size * count);
  }
  static int SeekCallback(void* self, ogg_int64_t offset, int whence) {
    return static_cast<VorbisDecoder*>(self)->SeekBytes(offset, whence);
  }
  static long TellCallback(void* self) {
    return static_cast<long>(static_cast<VorbisDecoder*>(self)->bytes_->Tell());
  }

  bool DecodeMore() override {
    if (!open_) return false;
    for (;;) {
      float** pcm = nullptr;
      int link = 0;
      const long frames = ov_read_float(&file_, &pcm, kDecodeFrames, &link);
      if (frames == OV_HOLE) continue; // a gap in the data: go on after it
      if (frames <= 0) return false;
      const vorbis_info* info = ov_info(&file_, -1);
      if (info == nullptr || info->channels <= 0) return false;
      if (const long serial = ov_serialnumber(&file_, -1); link != link_ || serial != serial_) {
        link_ = link;
        serial_ = serial;
        comments_ = CommentList(ov_comment(&file_, -1));
        vendor_ = Vendor();
        events_ |= kEventLink;
      }
      Deliver(pcm, static_cast<size_t>(frames), static_cast<uint32_t>(info->rate),
              static_cast<uint32_t>(info->channels));
      return true;
    }
  }

  std::optional<std::string> LiveTag(uint32_t type) const override {
    if (type == BASS_TAG_VENDOR && vendor_) return vendor_;
    if (type != BASS_TAG_OGG || comments_.empty()) return std::nullopt;
    return comments_;
  }

  // The encoder's text of the current bitstream.
  std::optional<std::string> Vendor() {
    const vorbis_comment* comments = ov_comment(&file_, -1);
    if (comments == nullptr || comments->vendor == nullptr) return std::nullopt;
    return std::string(comments->vendor);
  }

  OggVorbis_File file_{};
  bool open_ = false;
  bool seekable_ = false;
  int link_ = 0;
  long serial_ = 0;
  std::string comments_;
  std::optional<std::string> vendor_;
  std::optional<uint64_t> frames_;
  std::vector<uint64_t> linkStarts_;
  uint64_t nominalBytes_ = 0; // a second's, by the first header
  uint64_t audioStart_ = 0;   // where the headers end, near enough
};

} // namespace

std::unique_ptr<Decoder> OpenVorbisDecoder(std::unique_ptr<ByteSource>& bytes) {
  return OpenAs<VorbisDecoder>(bytes);
}

} // namespace hostbass
