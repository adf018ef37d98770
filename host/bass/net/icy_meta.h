// Shoutcast metadata inside an internet stream's body: after every
// `icy-metaint` bytes of audio, one length byte L and 16 × L bytes of text
// padded with NUL bytes. Splits the body into its audio and its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hostbass {

// The metadata interval that an `icy-metaint` value gives; nothing for a
// value that is no decimal number in 1 to 2^31 - 1, which is played as
// audio without metadata.
std::optional<uint32_t> ParseMetaInterval(std::string_view value);

class IcyMetaReader {
public:
  explicit IcyMetaReader(uint32_t interval) : interval_(interval), audioLeft_(interval) {}

  // Splits the next `size` bytes of the body: `audio(const char*, size_t)`
  // gets the audio runs in order, `text(std::string)` each complete
  // non-empty metadata text, NUL padding removed. A block cut by the end of
  // `data` goes on with the next call.
  template <class Audio, class Text>
  void Feed(const char* data, size_t size, Audio audio, Text text);

private:
  const uint32_t interval_;
  uint32_t audioLeft_; // audio bytes before the next length byte
  size_t textLeft_ = 0;
  bool inText_ = false;
  std::string text_;
};

template <class Audio, class Text>
void IcyMetaReader::Feed(const char* data, size_t size, Audio audio, Text text) {
  while (size > 0) {
    if (audioLeft_ > 0) {
      const size_t n = size < audioLeft_ ? size : audioLeft_;
      audio(data, n);
      audioLeft_ -= static_cast<uint32_t>(n);
      data += n;
      size -= n;
      continue;
    }
    if (!inText_) {
      textLeft_ = size_t(static_cast<unsigned char>(*data)) * 16;
      ++data;
      --size;
      inText_ = true;
      text_.clear();
    }
    const size_t n = size < textLeft_ ? size : textLeft_;
    text_.append(data, n);
    textLeft_ -= n;
    data += n;
    size -= n;
    if (textLeft_ > 0) return;
    inText_ = false;
    audioLeft_ = interval_;
    const size_t end = text_.find('\0');
    if (end != std::string::npos) text_.resize(end);
    if (!text_.empty()) text(std::move(text_));
  }
}

} // namespace hostbass
