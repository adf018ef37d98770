#include "net/http_response.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "net/icy_meta.h"

namespace hostbass {
namespace {

constexpr long kHttpPartialContent = 206;
constexpr long kHttpUnauthorized = 401;
constexpr long kHttpProxyAuthentication = 407;
// Response headers past this are no server's that plays audio.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The value of `line` when it is the header `name`.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' || !StartsWithNoCase(line, name))
    return std::nullopt;
  line.remove_prefix(name.size() + 1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  return line;
}

// The scheme of `location` read against `base`, lower case; empty when it
// is no URL.
std::string RedirectScheme(const std::string& base, const std::string& location) {
  CURLU* url = curl_url();
  std::string scheme;
  char* text = nullptr;
  if (url != nullptr && curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &text, 0) == CURLUE_OK)
    scheme = text;
  curl_free(text);
  curl_url_cleanup(url);
  for (char& c : scheme)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return scheme;
}

int BassError(CURLcode code) {
  switch (code) {
  case CURLE_OK:
    return BASS_OK;
  case CURLE_OPERATION_TIMEDOUT:
    return BASS_ERROR_TIMEOUT;
  case CURLE_HTTP_RETURNED_ERROR:
  case CURLE_REMOTE_FILE_NOT_FOUND:
    return BASS_ERROR_FILEOPEN;
  case CURLE_LOGIN_DENIED:
    return BASS_ERROR_DENIED;
  case CURLE_URL_MALFORMAT:
    return BASS_ERROR_ILLPARAM;
  default:
    // Among them a status line that is neither HTTP's nor ICY's (libcurl's
    // unsupported protocol) and headers past libcurl's own bound (its
    // out-of-memory error): the server's fault, not this machine's.
    return BASS_ERROR_NONET;
  }
}

} // namespace

bool HttpResponse::Line(std::string_view line, CURL* easy) {
  headerBytes_ += line.size();
  if (headerBytes_ > kMaxHeaderBytes) {
    failure_ = BASS_ERROR_NONET;
    return false;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (StartsWithNoCase(line, "HTTP/") || StartsWithNoCase(line, "ICY ")) {
    // A new response, after a redirect or an interim answer.
    headers_.clear();
    icy_ = StartsWithNoCase(line, "ICY ");
    status_ = 0;
    if (const size_t space = line.find(' '); space != std::string_view::npos)
      status_ = atol(std::string(line.substr(space + 1, 3)).c_str());
    metaInterval_.reset();
  } else if (line.empty()) {
    return true;
  }
  headers_.append(line);
  headers_ += '\0';
  if (const auto interval = HeaderValue(line, "icy-metaint"); interval && askMeta_)
    metaInterval_ = ParseMetaInterval(*interval);
  // A redirect elsewhere than to HTTP (or HTTPS with the add-on) fails as
  // a first address of that scheme would.
  if (const auto location = HeaderValue(line, "Location"); location && status_ / 100 == 3) {
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    const std::string scheme = RedirectScheme(url != nullptr ? url : "", std::string(*location));
    if (scheme != "http" && !(scheme == "https" && allowHttps_)) {
      failure_ = scheme == "https" ? BASS_ERROR_SSL : BASS_ERROR_ILLPARAM;
      return false;
    }
  }
  return true;
}

// The first offset that a Content-Range header among `headers` names.
std::optional<uint64_t> RangeStart(const std::string& headers) {
  for (size_t at = 0; at < headers.size(); at = headers.find('\0', at) + 1) {
    const std::string_view line(headers.c_str() + at);
    const auto value = HeaderValue(line, "Content-Range");
    if (!value) continue;
    unsigned long long first = 0;
    if (sscanf(std::string(*value).c_str(), "bytes %llu-", &first) != 1) return std::nullopt;
    return first;
  }
  return std::nullopt;
}

HttpResponse::Body HttpResponse::Begin(CURL* easy) {
  long status = 0;
  curl_off_t length = -1;
  const char* type = nullptr;
  const char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  Body body;
  // The whole file came although part of it was asked for, or a part that
  // begins before it (a server that names its range may send from 0).
  body.skip = rangeFrom_;
  if (status == kHttpPartialContent) {
    const std::optional<uint64_t> first = RangeStart(headers_);
    if (!first) {
      body.skip = 0; // a partial answer that does not say its range is taken as asked
    } else if (*first <= rangeFrom_) {
      body.skip = rangeFrom_ - *first;
    } else {
      failure_ = BASS_ERROR_NONET;
      body.refused = true;
    }
  }
  body.metaInterval = metaInterval_;
  if (length >= 0 && !metaInterval_)
    body.length =
        static_cast<uint64_t>(length) > body.skip ? static_cast<uint64_t>(length) - body.skip : 0;
  body.contentType = type != nullptr ? type : "";
  body.effectiveUrl = url != nullptr ? url : "";
  return body;
}

int HttpResponse::Error(CURL* easy, CURLcode result) const {
  const int error = failure_ != BASS_OK ? failure_ : BassError(result);
  // A proxy (or a server) that refuses the user and password given, or
  // none: some proxies answer a wrong password with 401.
  long status = 0, connectStatus = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  if (error != BASS_OK && (status == kHttpUnauthorized || status == kHttpProxyAuthentication ||
                           connectStatus == kHttpProxyAuthentication))
    return BASS_ERROR_DENIED;
  return error;
}

} // namespace hostbass
