// The first entry of a playlist: a .pls read as the INI file it is, with
// SimpleIni; an .m3u, which is one address a line, by its lines.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "net/playlist.h"

namespace hostbass {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Calls `line` with each trimmed line until it answers false.
template <class F> void ForEachLine(std::string_view text, F line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (!line(Trim(text.substr(0, end)))) return;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// Text only: tabs and line ends but no other control byte. Audio files all
// have some within their first bytes.
bool IsText(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return false;
  return true;
}

// "scheme://..." or an absolute path.
bool LooksLikeAddress(std::string_view entry) {
  if (entry.front() == '/') return true;
  const size_t colon = entry.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : entry.substr(0, colon))
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// The lowest-numbered FileN of a .pls's [playlist] section, whatever the
// order of the lines; names are read without regard to case.
std::optional<std::string> PlsEntry(std::string_view text) {
  CSimpleIniA ini(true, false, false);
  if (ini.LoadData(text.data(), text.size()) < 0) return std::nullopt;
  CSimpleIniA::TNamesDepend keys;
  ini.GetAllKeys("playlist", keys);
  std::optional<std::string> entry;
  unsigned long lowest = 0;
  for (const auto& key : keys) {
    const char* name = key.pItem;
    if (strncasecmp(name, "file", 4) != 0 || !isdigit(static_cast<unsigned char>(name[4])))
      continue;
    char* end = nullptr;
    const unsigned long n = strtoul(name + 4, &end, 10);
    // SimpleIni trims only blanks and tabs.
    const std::string_view value = Trim(ini.GetValue("playlist", name, ""));
    if (*end != '\0' || value.empty()) continue;
    if (!entry || n < lowest) {
      entry = std::string(value);
      lowest = n;
    }
  }
  return entry;
}

// The first line that is no comment. Without the #EXTM3U header, only an
// address counts, so that other text (an error page) is no playlist.
std::optional<std::string> M3uEntry(std::string_view text) {
  if (!IsText(text)) return std::nullopt;
  const bool extended = StartsWithNoCase(text, "#EXTM3U");
  std::optional<std::string> entry;
  ForEachLine(text, [&](std::string_view line) {
    if (line.empty() || line.starts_with('#')) return true;
    if (extended || LooksLikeAddress(line)) entry = std::string(line);
    return false;
  });
  return entry;
}

} // namespace

std::optional<std::string> FirstPlaylistEntry(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = Trim(text);
  if (StartsWithNoCase(text, "[playlist]")) return PlsEntry(text);
  return M3uEntry(text);
}

} // namespace hostbass
