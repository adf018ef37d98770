/*
 * Finds the tags of an MP3 with TagLib and copies their blocks out. TagStream lets TagLib parse
 * straight from the ByteSource, which shows the tags present and the size of the ID3v2 one. The
 * ID3 blocks are then read again as raw bytes, while the APE list is built from the parsed items.
 * Parser and raw reads move the same read position, so BytesAt seeks before it reads.
 */
#include "sources/file_tags.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tiostream.h>

#include <algorithm>

#include "bass/bass_types.h"

namespace hostbass {
namespace {

// TagLib's reading end of a ByteSource; it never writes.
class TagStream final : public TagLib::IOStream {
public:
  explicit TagStream(ByteSource& bytes) : bytes_(bytes) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override {
    TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
    size_t got = 0;
    // Read may give fewer bytes than asked, so go on until it gives 0; the resize below tells
    // TagLib how much there was.
    while (got < length) {
      const size_t n = bytes_.Read(block.data() + got, length - got);
      if (n == 0) break;
      got += n;
    }
    block.resize(static_cast<unsigned int>(got));
    return block;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p) override {
    // An offset of -128 from the end of 1000 bytes gives 872. A target before the start becomes 0,
    // since a negative one would turn into a huge unsigned offset.
    const long base = p == Current ? tell() : p == End ? length() : 0;
    bytes_.Seek(static_cast<uint64_t>(std::max(0L, base + offset)));
  }
  long tell() const override { return static_cast<long>(bytes_.Tell()); }
  long length() override { return static_cast<long>(bytes_.Length().value_or(0)); }
  void truncate(long) override {}

private:
  ByteSource& bytes_;
};

// `size` bytes at `offset`, or empty when the file holds fewer.
std::string BytesAt(ByteSource& bytes, uint64_t offset, size_t size) {
  std::string block(size, '\0');
  if (!bytes.Seek(offset)) return {};
  size_t got = 0;
  while (got < size) {
    const size_t n = bytes.Read(block.data() + got, size - got);
    if (n == 0) return {};
    got += n;
  }
  return block;
}

constexpr size_t kId3v1Bytes = 128;

} // namespace

std::map<uint32_t, std::string> ReadMp3Tags(ByteSource& bytes) {
  std::map<uint32_t, std::string> tags;
  const uint64_t length = bytes.Length().value_or(0);
  {
    TagStream stream(bytes);
    // False skips the audio properties, which are not needed here. TagLib does not own the stream,
    // so the stream is declared first and outlives the file.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (file.isValid()) {
      // ID3v2 leads the file; ID3v1 is its last 128 bytes.
      if (file.hasID3v2Tag()) {
        std::string block = BytesAt(bytes, 0, file.ID3v2Tag()->header()->completeTagSize());
        // A short read came back empty and fails this comparison too, so no partial tag is kept.
        if (block.compare(0, 3, "ID3") == 0) tags[BASS_TAG_ID3V2] = std::move(block);
      }
      if (file.hasID3v1Tag() && length >= kId3v1Bytes) {
        std::string block = BytesAt(bytes, length - kId3v1Bytes, kId3v1Bytes);
        if (block.compare(0, 3, "TAG") == 0) tags[BASS_TAG_ID3] = std::move(block);
      }
      if (file.hasAPETag()) {
        std::string list;
        for (const auto& [key, item] : file.APETag()->itemListMap()) {
          if (item.type() != TagLib::APE::Item::Text) continue;
          list += item.key().to8Bit(true) + "=" + item.toString().to8Bit(true);
          list += '\0';
        }
        if (!list.empty()) tags[BASS_TAG_APE] = list + '\0';
      }
    }
  }
  bytes.Seek(0);
  return tags;
}

} // namespace hostbass
