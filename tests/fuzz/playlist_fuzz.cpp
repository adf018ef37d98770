// libFuzzer target: arbitrary bytes as a downloaded or local playlist. The
// scan may not crash or trip a sanitizer, and an entry it finds is one
// trimmed, non-empty line of the text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> entry = hostbass::FirstPlaylistEntry(text);
  if (!entry) return 0;
  const auto space = [](char c) { return isspace(static_cast<unsigned char>(c)) != 0; };
  if (entry->empty() || entry->find('\n') != std::string::npos || space(entry->front()) ||
      space(entry->back()) || text.find(*entry) == std::string_view::npos)
    abort();
  return 0;
}
