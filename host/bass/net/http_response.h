// What the server answers to a download, read from libcurl as it comes:
// each response's status and header lines (a redirect or an interim answer
// is replaced by the next), the checks that refuse an answer, the final
// response's facts once its body begins, and the BASS error that a finished
// transfer ends with.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bass/bass_types.h"

namespace hostbass {

class HttpResponse {
public:
  // `askMeta`: Shoutcast metadata was asked for; `allowHttps`: redirects to
  // HTTPS are followed; `rangeFrom`: the offset that the request asked for.
  HttpResponse(bool askMeta, bool allowHttps, uint64_t rangeFrom)
      : askMeta_(askMeta), allowHttps_(allowHttps), rangeFrom_(rangeFrom) {}

  // One header line of any response, as libcurl hands it; false refuses
  // the transfer, with Failure() saying why.
  bool Line(std::string_view line, CURL* easy);
  int Failure() const { return failure_; }

  // The final response as its body begins; a partial answer that does not
  // hold the offset asked for refuses the transfer (`refused`).
  struct Body {
    bool refused = false;
    std::optional<uint64_t> length; // of the body from the offset asked for
    uint64_t skip = 0;              // bytes that come before that offset
    std::optional<uint32_t> metaInterval;
    std::string contentType;
    std::string effectiveUrl;
  };
  Body Begin(CURL* easy);

  // The headers of the final response as BASS lists them: NUL-ended texts,
  // the status line first.
  const std::string& Headers() const { return headers_; }
  // An "ICY 200 OK" answer.
  bool Icy() const { return icy_; }

  // The BASS error of a transfer that libcurl finished with `result`.
  int Error(CURL* easy, CURLcode result) const;

private:
  const bool askMeta_;
  const bool allowHttps_;
  const uint64_t rangeFrom_;
  size_t headerBytes_ = 0;
  int failure_ = BASS_OK;
  long status_ = 0;
  bool icy_ = false;
  std::optional<uint32_t> metaInterval_;
  std::string headers_;
};

} // namespace hostbass
