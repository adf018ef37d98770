// Internet streams are not built yet: every URL fails as unavailable.
#include "net/url_stream.h"

#include "core.h"

namespace hostbass {

DWORD StreamCreateUrl(const char*, DWORD, DWORD, BassDownloadProc, void*) {
  SetError(37);
  return 0;
}

std::optional<std::string> FirstPlaylistEntry(std::string_view) { return std::nullopt; }

} // namespace hostbass
