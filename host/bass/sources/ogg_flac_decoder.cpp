// Ogg FLAC through libFLAC's Ogg decoder. libFLAC follows one logical
// bitstream only, so the pages are split into links here with libogg: a
// page that begins another logical bitstream (a new song of a chained
// station) ends the link, and a new libFLAC decoder plays on from it.
#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>

#include <cstring>
#include <vector>

#include "conventions.h"
#include "sources/flac_frames.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

constexpr size_t kFeed = 4096;
// What a link's pages may hold before its first frame (its headers, its
// comments with pictures) at most.
constexpr size_t kMaxProbe = 1u << 20;

class OggFlacDecoder final : public StreamDecoder {
public:
  explicit OggFlacDecoder(std::unique_ptr<ByteSource> bytes) : StreamDecoder(std::move(bytes)) {
    ogg_sync_init(&sync_);
  }
  ~OggFlacDecoder() override {
    if (flac_ != nullptr) FLAC__stream_decoder_delete(flac_);
    ogg_sync_clear(&sync_);
  }

  bool Open() {
    if (!StartLink()) return false;
    rate_ = linkRate_;
    channels_ = linkChannels_;
    format_.ctype = BASS_CTYPE_STREAM;
    format_.vorbisTags = comments_;
    bytes_->KnowByteRate(rate_ * channels_ * bitsPerSample_ / 8);
    opening_ = false;
    return true;
  }

private:
  // A new libFLAC decoder on the next link's pages, through its metadata.
  bool StartLink() {
    if (flac_ != nullptr) FLAC__stream_decoder_delete(flac_);
    flac_ = FLAC__stream_decoder_new();
    if (flac_ == nullptr) return false;
    FLAC__stream_decoder_set_metadata_respond(flac_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_ogg_stream(flac_, &OggFlacDecoder::OnRead, nullptr, nullptr,
                                             nullptr, nullptr, &OggFlacDecoder::OnWrite,
                                             &OggFlacDecoder::OnMetadata, &OggFlacDecoder::OnError,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return false;
    linkEnded_ = false;
    linkRate_ = 0;
    serial_ = -1;
    probed_ = 0;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(flac_) || linkRate_ == 0) return false;
    return true;
  }

  static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                              size_t* bytes, void* self) {
    *bytes = static_cast<OggFlacDecoder*>(self)->ReadLink(buffer, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  // The current link's pages, whole; 0 at its end. libFLAC takes no read
  // of nothing for "not yet", so a frame that goes on into a page still to
  // come waits for it; DecodeMore starts a frame only on a page that is
  // there.
  size_t ReadLink(FLAC__byte* buffer, size_t size) {
    if (pendingAt_ == pending_.size() && !NextPage(true)) return 0;
    const size_t n = std::min(size, pending_.size() - pendingAt_);
    memcpy(buffer, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    return n;
  }

  // Moves the link's next page into pending_; false at the link's end, at
  // the bytes' end, or, unless `wait`, while the page has not all arrived.
  bool NextPage(bool wait) {
    if (linkEnded_) return false;
    pending_.clear();
    pendingAt_ = 0;
    if (held_) {
      // The page that began this link, held from the end of the last.
      held_ = false;
      serial_ = heldSerial_;
      pending_.assign(heldPage_.begin(), heldPage_.end());
      return true;
    }
    for (;;) {
      ogg_page page;
      const long n = ogg_sync_pageseek(&sync_, &page);
      if (n > 0) {
        const int serial = ogg_page_serialno(&page);
        if (serial_ >= 0 && serial != serial_) {
          if (!ogg_page_bos(&page)) continue; // a stray page of another stream
          heldPage_.assign(page.header, page.header + page.header_len);
          heldPage_.insert(heldPage_.end(), page.body, page.body + page.body_len);
          heldSerial_ = serial;
          held_ = true;
          linkEnded_ = true;
          return false;
        }
        serial_ = serial;
        pending_.assign(page.header, page.header + page.header_len);
        pending_.insert(pending_.end(), page.body, page.body + page.body_len);
        return true;
      }
      if (n < 0) continue;
      if (opening_ && (probed_ += kFeed) > kMaxProbe) return false;
      char* buffer = ogg_sync_buffer(&sync_, kFeed);
      if (buffer == nullptr) return false;
      const size_t got =
          opening_ || wait ? bytes_->Read(buffer, kFeed) : bytes_->ReadNow(buffer, kFeed);
      if (got == 0) return false;
      ogg_sync_wrote(&sync_, static_cast<long>(got));
    }
  }

  static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const planes[], void* self) {
    static_cast<OggFlacDecoder*>(self)->Take(*frame, planes);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  void Take(const FLAC__Frame& frame, const FLAC__int32* const planes[]) {
    std::vector<const float*> pointers;
    FloatPlanes(frame, planes, 0, floats_, pointers);
    if (channels_ != 0)
      Deliver(pointers.data(), frame.header.blocksize, frame.header.sample_rate,
              frame.header.channels);
    wrote_ = true;
  }

  static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                         void* self) {
    auto* decoder = static_cast<OggFlacDecoder*>(self);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
      decoder->linkRate_ = metadata->data.stream_info.sample_rate;
      decoder->linkChannels_ = metadata->data.stream_info.channels;
      decoder->bitsPerSample_ = metadata->data.stream_info.bits_per_sample;
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      decoder->comments_ = OggTagsOf(metadata->data.vorbis_comment);
    }
  }

  static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  bool DecodeMore() override {
    for (;;) {
      if (FLAC__stream_decoder_get_state(flac_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        if (!held_) return false;
        comments_.clear();
        if (!StartLink()) return false;
        events_ |= kEventLink;
      }
      // A frame starts only on a page that is all there, or at the end,
      // where libFLAC still holds the last frame.
      if (pendingAt_ == pending_.size() && !linkEnded_ && !NextPage(false) && !linkEnded_ &&
          !bytes_->AtEnd())
        return false;
      wrote_ = false;
      if (!FLAC__stream_decoder_process_single(flac_)) return false;
      if (wrote_) return true;
    }
  }

  std::optional<std::string> LiveTag(uint32_t type) const override {
    if (type != BASS_TAG_OGG || comments_.empty()) return std::nullopt;
    return comments_;
  }

  FLAC__StreamDecoder* flac_ = nullptr;
  ogg_sync_state sync_;
  std::vector<unsigned char> pending_; // pages of the link for libFLAC
  size_t pendingAt_ = 0;
  std::vector<unsigned char> heldPage_;
  int heldSerial_ = -1;
  bool held_ = false;
  bool linkEnded_ = false;
  int serial_ = -1;
  size_t probed_ = 0;
  uint32_t linkRate_ = 0;
  uint32_t linkChannels_ = 0;
  uint32_t bitsPerSample_ = 16;
  bool wrote_ = false;
  std::vector<std::vector<float>> floats_;
  std::string comments_;
};

} // namespace

std::unique_ptr<Decoder> OpenOggFlacDecoder(std::unique_ptr<ByteSource>& bytes) {
  return OpenAs<OggFlacDecoder>(bytes);
}

} // namespace hostbass
