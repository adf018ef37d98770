// BASS_StreamCreateURL: fetches the address, follows a playlist as the
// playlist option says, and hands the bytes to the decoder while they still arrive.
#include "net/url_stream.h"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "conventions.h"
#include "core.h"
#include "net/download.h"
#include "net/download_source.h"
#include "net/ssl_addon.h"

namespace hostbass {
namespace {

// A playlist is a short text; a longer body is taken for the stream itself.
constexpr size_t kMaxPlaylistSize = 64 * 1024;
// Certificates that HTTPS trusts instead of the system's: for a server on
// loopback with a certificate of its own.
constexpr const char* kCaFileVariable = "SONARCH_BASS_CA_FILE";

std::string Text(const void* text) { return text != nullptr ? static_cast<const char*>(text) : ""; }

// A part of `url` as libcurl's URL parser reads it; nothing when it is no URL
// or has no such part. A relative `entry` is read against `url`.
std::optional<std::string> UrlPart(const std::string& url, CURLUPart part,
                                   const char* entry = nullptr) {
  CURLU* parsed = curl_url();
  std::optional<std::string> result;
  char* text = nullptr;
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      (entry == nullptr || curl_url_set(parsed, CURLUPART_URL, entry, 0) == CURLUE_OK) &&
      curl_url_get(parsed, part, &text, 0) == CURLUE_OK)
    result = text;
  curl_free(text);
  curl_url_cleanup(parsed);
  return result;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Whether the response may be a playlist, by its type, its name or its first
// bytes: only then is its whole body awaited.
bool MayBePlaylist(Download& download) {
  const std::string type = download.ContentType();
  for (const char* playlistType :
       {"audio/x-scpls", "audio/scpls", "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
        "application/vnd.apple.mpegurl"})
    if (StartsWithNoCase(type, playlistType)) return true;
  const std::string path = UrlPart(download.EffectiveUrl(), CURLUPART_PATH).value_or("");
  for (const char* extension : {".pls", ".m3u", ".m3u8"})
    if (EndsWithNoCase(path, extension)) return true;
  char first[16];
  const std::string_view start(first, download.ReadAt(0, first, sizeof first));
  return StartsWithNoCase(start, "[playlist]") || StartsWithNoCase(start, "#EXTM3U");
}

DWORD Open(const std::string& url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
           bool followPlaylist) {
  const std::string scheme = UrlPart(url, CURLUPART_SCHEME).value_or("");
  if (scheme != "http" && scheme != "https") {
    SetError(BASS_ERROR_ILLPARAM);
    return 0;
  }
  const bool sslLoaded = SslAddOnLoaded();
  if (scheme == "https" && !sslLoaded) {
    SetError(BASS_ERROR_SSL);
    return 0;
  }

  DownloadRequest request;
  request.url = url;
  request.userAgent = Text(ConfigPointer(BASS_CONFIG_NET_AGENT));
  request.offset = offset;
  request.timeout = std::chrono::milliseconds(ConfigValue(BASS_CONFIG_NET_TIMEOUT));
  request.allowHttps = sslLoaded;
  request.caFile = Text(getenv(kCaFileVariable));
  auto download = std::make_unique<Download>(request);
  if (int error = download->WaitForResponse(); error != BASS_OK) {
    SetError(error);
    return 0;
  }

  if (followPlaylist && MayBePlaylist(*download)) {
    const std::optional<std::string> body = download->WaitForWholeBody(kMaxPlaylistSize);
    if (const std::optional<std::string> entry = body ? FirstPlaylistEntry(*body) : std::nullopt) {
      const std::optional<std::string> address =
          UrlPart(download->EffectiveUrl(), CURLUPART_URL, entry->c_str());
      if (!address) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
      }
      // One level: what a playlist lists is played, never followed further.
      return Open(*address, 0, flags, proc, user, false);
    }
  }

  download->Deliver(proc, user);
  return CreateDecodedStream(std::make_unique<DownloadSource>(std::move(download)), flags, url);
}

} // namespace

DWORD StreamCreateUrl(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
  if (url == nullptr || *url == '\0') {
    SetError(BASS_ERROR_ILLPARAM);
    return 0;
  }
  return Open(url, offset, flags, proc, user,
              ConfigValue(BASS_CONFIG_NET_PLAYLIST) != kNetPlaylistNever);
}

} // namespace hostbass
