// BASS_StreamCreateURL: fetches the address, follows playlists as the
// playlist options say, and hands the bytes to the decoder while they still arrive.
#include "net/url_stream.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "conventions.h"
#include "core.h"
#include "net/download.h"
#include "net/download_source.h"
#include "net/playlist.h"
#include "net/ssl_addon.h"

namespace hostbass {
namespace {

// A playlist is a text; a longer body is taken for the stream itself.
constexpr size_t kMaxPlaylistSize = 1024 * 1024;
// Certificates that HTTPS trusts instead of the system's: for a server on
// loopback with a certificate of its own.
constexpr const char* kCaFileVariable = "SONARCH_BASS_CA_FILE";

std::string Text(const char* text) { return text != nullptr ? text : ""; }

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
bool MayBePlaylist(Download& download, Deadline deadline) {
  const std::string type = download.ContentType();
  for (const char* playlistType :
       {"audio/x-scpls", "audio/scpls", "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
        "application/vnd.apple.mpegurl"})
    if (StartsWithNoCase(type, playlistType)) return true;
  const std::string path = UrlPart(download.EffectiveUrl(), CURLUPART_PATH).value_or("");
  for (const char* extension : {".pls", ".m3u", ".m3u8"})
    if (EndsWithNoCase(path, extension)) return true;
  char first[16];
  const std::string_view start(first, download.ReadAt(0, first, sizeof first, deadline));
  return StartsWithNoCase(start, "[playlist]") || StartsWithNoCase(start, "#EXTM3U");
}

// The downloads of StreamCreateURL calls still waiting, so that BASS_Free
// makes them fail at once.
std::mutex openingMutex;
std::set<Download*> opening;
uint64_t cancellations = 0; // BASS_Free calls so far

uint64_t Cancellations() {
  std::lock_guard lock(openingMutex);
  return cancellations;
}

class Opening {
public:
  // `since`: the cancellations when the call began, so that a BASS_Free
  // before this point counts too.
  Opening(Download* download, uint64_t since) : download_(download) {
    std::lock_guard lock(openingMutex);
    opening.insert(download_);
    if (cancellations != since) download_->Cancel();
  }
  ~Opening() {
    std::lock_guard lock(openingMutex);
    opening.erase(download_);
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

private:
  Download* download_;
};

// A wait's failure as the caller sees it.
DWORD Failed(int error) {
  SetError(error == Download::kCancelled ? BASS_ERROR_INIT : error);
  return 0;
}

// The media type, or else the address's extension, that the decoder takes
// as a hint.
std::string TypeHint(const Download& download) {
  std::string type = download.ContentType();
  if (const size_t end = type.find(';'); end != std::string::npos) type.resize(end);
  if (!type.empty()) return type;
  const std::string path = UrlPart(download.EffectiveUrl(), CURLUPART_PATH).value_or("");
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot)
                                                                                 : "";
}

// One address: its stream, or in `next` the address that its playlist
// lists, once its own download has gone. `followPlaylist`: whether a
// playlist is followed here; `seen`, the addresses on the way here, so that
// a playlist that leads back is refused.
DWORD OpenOne(const std::string& url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
              bool followPlaylist, std::vector<std::string>& seen, Deadline deadline,
              uint64_t since, std::optional<std::string>& next) {
  const std::string scheme = UrlPart(url, CURLUPART_SCHEME).value_or("");
  if (scheme != "http" && scheme != "https" && scheme != "ftp") {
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
  request.userAgent = ConfigText(BASS_CONFIG_NET_AGENT).value_or("");
  request.offset = offset;
  request.connectTimeout = std::chrono::milliseconds(ConfigValue(BASS_CONFIG_NET_TIMEOUT));
  request.readTimeout = std::chrono::milliseconds(ConfigValue(BASS_CONFIG_NET_READTIMEOUT));
  request.allowHttps = sslLoaded;
  request.caFile = Text(getenv(kCaFileVariable));
  request.proxy = ConfigText(BASS_CONFIG_NET_PROXY).value_or("");
  request.askMeta = ConfigValue(BASS_CONFIG_NET_META) != 0;
  request.bounded = (flags & BASS_STREAM_BLOCK) != 0;
  request.status = (flags & BASS_STREAM_STATUS) != 0;
  request.ftp = scheme == "ftp";
  request.passive = ConfigValue(BASS_CONFIG_NET_PASSIVE) != 0;
  auto download = Download::Start(request);
  Opening waiting(download.get(), since);
  if (int error = download->WaitForResponse(deadline); error != BASS_OK) return Failed(error);

  if (followPlaylist && MayBePlaylist(*download, deadline)) {
    int error = BASS_OK;
    const std::optional<std::string> body =
        download->WaitForWholeBody(kMaxPlaylistSize, deadline, error);
    if (error == BASS_ERROR_TIMEOUT || error == Download::kCancelled) return Failed(error);
    if (const std::optional<std::string> entry = body ? FirstPlaylistEntry(*body) : std::nullopt) {
      const std::optional<std::string> address =
          UrlPart(download->EffectiveUrl(), CURLUPART_URL, entry->c_str());
      if (!address) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
      }
      seen.push_back(url);
      seen.push_back(download->EffectiveUrl());
      if (std::find(seen.begin(), seen.end(), *address) != seen.end()) {
        SetError(BASS_ERROR_FILEFORM);
        return 0;
      }
      next = *address;
      return 0;
    }
  }

  auto source = std::make_unique<DownloadSource>(download, TypeHint(*download),
                                                 ConfigValue(BASS_CONFIG_NET_BUFFER),
                                                 ConfigValue(BASS_CONFIG_NET_PREBUF), deadline);
  DownloadSource* bytes = source.get();
  if (ConfigValue(BASS_CONFIG_NET_SEEK) != 0) bytes->SeekByReconnecting(request);
  const DWORD stream = CreateDecodedStream(std::move(source), flags, url);
  if (stream == 0) {
    // The decoder saw the bytes end early because the time was up.
    if (std::chrono::steady_clock::now() >= deadline) SetError(BASS_ERROR_TIMEOUT);
    if (int error = download->WaitForResponse(deadline); error == Download::kCancelled)
      return Failed(error);
    return 0;
  }
  bytes->EndOpening();
  bytes->WhenEnded([stream] { DownloadEnded(stream); });
  const uint64_t from = bytes->Tell();
  const uint64_t prebufferBytes = bytes->PrebufferBytes();
  const uint64_t prebufferMs = bytes->PrebufferMs();
  const uint32_t byteRate = bytes->ByteRate();
  // From here on the download callback may free the stream, and its bytes
  // with it: only the download is used.
  download->Deliver(proc, user);
  if (ConfigValue(BASS_CONFIG_NET_PREBUF_WAIT) != 0) {
    const int error = download->WaitForBuffered(from, prebufferBytes, prebufferMs, deadline);
    if (error != BASS_OK) {
      FreeStream(stream);
      return Failed(error);
    }
  }
  // The prebuffer comes as fast as it can, the rest no faster than asked.
  if ((flags & BASS_STREAM_RESTRATE) != 0)
    download->LimitRate(RestrictedRate(*download, byteRate, ConfigValue(BASS_CONFIG_NET_RESTRATE)));
  return stream;
}

} // namespace

DWORD StreamCreateUrl(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
  if (url == nullptr || *url == '\0') {
    SetError(BASS_ERROR_ILLPARAM);
    return 0;
  }
  const Deadline deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(ConfigValue(BASS_CONFIG_NET_TIMEOUT));
  // Playlists are followed to the depth the option says, one level at least.
  const DWORD playlists = ConfigValue(BASS_CONFIG_NET_PLAYLIST) == kNetPlaylistNever
                              ? 0
                              : std::max<DWORD>(1, ConfigValue(BASS_CONFIG_NET_PLAYLIST_DEPTH));
  // Each level lets its download go before the next opens. Below the last
  // level, what a playlist lists is played, never followed.
  const uint64_t since = Cancellations();
  std::vector<std::string> seen;
  std::string address = url;
  for (DWORD left = playlists;; --left) {
    std::optional<std::string> next;
    const DWORD stream =
        OpenOne(address, offset, flags, proc, user, left > 0, seen, deadline, since, next);
    if (!next) return stream;
    address = std::move(*next);
    offset = 0;
  }
}

void CancelOpenings() {
  std::lock_guard lock(openingMutex);
  ++cancellations;
  for (Download* download : opening)
    download->Cancel();
}

} // namespace hostbass
