// libFuzzer target: arbitrary bytes as the body of a Shoutcast stream. The
// first byte picks the metadata interval, the second how the body is cut
// into pieces, as a network cuts it. The reader may not crash or trip a
// sanitizer; how the body is cut may not change what it finds; every text
// fits a block, without NUL bytes; and an interval value that parses is one
// in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/icy_meta.h"

namespace {

struct Split {
  std::string audio;
  std::vector<std::string> texts;
};

Split Read(uint32_t interval, const uint8_t* data, size_t size, size_t piece) {
  Split split;
  hostbass::IcyMetaReader reader(interval);
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    reader.Feed(
        reinterpret_cast<const char*>(data + at), n,
        [&](const char* audio, size_t length) { split.audio.append(audio, length); },
        [&](std::string text) { split.texts.push_back(std::move(text)); });
  }
  return split;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t interval = 1 + data[0] % 64;
  const size_t piece = 1 + data[1] % 17;
  data += 2;
  size -= 2;
  const Split whole = Read(interval, data, size, size == 0 ? 1 : size);
  const Split cut = Read(interval, data, size, piece);
  if (whole.audio != cut.audio || whole.texts != cut.texts) abort();
  for (const std::string& text : whole.texts)
    if (text.empty() || text.size() > 255 * 16 || text.find('\0') != std::string::npos) abort();
  // Audio never exceeds the bytes given, and metadata never eats audio runs
  // whole: at least min(size, interval) audio bytes come first.
  if (whole.audio.size() > size || whole.audio.size() < (size < interval ? size : interval))
    abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
  if (const std::optional<uint32_t> parsed = hostbass::ParseMetaInterval(text))
    if (*parsed == 0 || *parsed > 0x7FFFFFFF) abort();
  return 0;
}
