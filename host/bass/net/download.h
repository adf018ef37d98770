// One HTTP or HTTPS transfer with libcurl on a thread of its own, kept in
// memory as it arrives, so that a stream plays what is there while the rest
// is still on its way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bass/bass_types.h"

namespace hostbass {

struct DownloadRequest {
  std::string url;
  std::string userAgent; // none is sent when empty
  uint64_t offset = 0;   // asked for with a range; skipped here when the server ignores it
  // The transfer fails with the timeout error once nothing has arrived for
  // this long, from the start on.
  std::chrono::milliseconds timeout{0};
  bool allowHttps = false; // for the address and for redirects alike
  std::string caFile;      // certificates trusted instead of the system's, when given
};

class Download {
public:
  explicit Download(const DownloadRequest& request);
  // Stops the transfer: no download callback runs once this returns (unless
  // it is the callback itself that frees the stream).
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Blocks until the body has begun or the transfer has ended; the BASS error
  // code of a failed transfer, or 0.
  int WaitForResponse();
  // Blocks until the transfer has ended; the whole body, or nothing when
  // more than `limit` bytes arrive or the transfer fails.
  std::optional<std::string> WaitForWholeBody(size_t limit);
  // What the final response said, once the body has begun.
  std::string ContentType() const;
  std::string EffectiveUrl() const;

  // From now on every byte of the body goes to `proc` on the transfer's
  // thread, those that came before first, and a null buffer follows at the
  // end. Before this call nothing is handed out. `proc` may be null.
  void Deliver(DOWNLOADPROC* proc, void* user);

  // Copies up to `size` bytes of the body from `offset`, blocking until some
  // are there or the transfer has ended; 0 at the end or after a failure.
  size_t ReadAt(uint64_t offset, void* buffer, size_t size);
  // Bytes of the body here so far.
  uint64_t Arrived() const;
  bool Ended() const;
  // The body's whole length: from the response, or once the transfer ended.
  std::optional<uint64_t> Length() const;

  class Transfer; // the state shared with the transfer's thread

private:
  std::shared_ptr<Transfer> transfer_;
};

} // namespace hostbass
