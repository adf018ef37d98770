// Playlists that an address or a file may hold: .pls and .m3u contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hostbass {

// The first address that `text` lists when it is a playlist (.pls or .m3u
// contents); nothing when it is not one.
std::optional<std::string> FirstPlaylistEntry(std::string_view text);

} // namespace hostbass
