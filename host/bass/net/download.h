// One HTTP, HTTPS or FTP transfer with libcurl on a thread of its own. A body of
// known length up to kWholeBodyLimit is kept whole, so that its stream can
// seek; an endless or longer one (or any, when asked) only within a bounded
// window: the transfer pauses while the window is full, in bytes or in the
// audio time that the bytes hold, so memory stays flat however long it plays.
#pragma once

#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bass/bass_types.h"
#include "net/body_window.h"
#include "net/http_response.h"
#include "net/icy_meta.h"
#include "net/title_log.h"

namespace hostbass {

struct DownloadRequest {
  std::string url;
  std::string userAgent; // none is sent when empty
  uint64_t offset = 0;   // asked for with a range; skipped here when the server ignores it
  // How long a connection may take to be made.
  std::chrono::milliseconds connectTimeout{0};
  // Once the body has begun, a server silent for this long ends the
  // transfer; 0 waits for ever.
  std::chrono::milliseconds readTimeout{0};
  bool allowHttps = false; // for the address and for redirects alike
  std::string caFile;      // certificates trusted instead of the system's, when given
  // An HTTP proxy as BASS names one, "[user:pass@]server:port"; none when
  // empty (the environment's proxy never applies).
  std::string proxy;
  bool askMeta = false; // Shoutcast metadata asked for (Icy-MetaData: 1)
  bool bounded = false; // a bounded buffer even when the length is known
  bool status = false;  // the download callback gets the response headers first
  // An ftp:// address: no HTTP answer to read, a passive data connection
  // unless `passive` is off (NET_PASSIVE), the client then listening.
  bool ftp = false;
  bool passive = true;
};

using Deadline = std::chrono::steady_clock::time_point;

// The longest body kept whole; a longer one is buffered as a live stream is.
inline constexpr uint64_t kWholeBodyLimit = 16 * 1024 * 1024;

class Download {
public:
  // Starts the transfer. When the last handle goes, the transfer stops: no
  // download callback runs after that, unless it is a download callback
  // that lets the handle go. Neither a transfer's thread nor the render
  // path ever waits for a transfer's thread: there it is left to end by
  // itself, and counted until it has.
  static std::shared_ptr<Download> Start(const DownloadRequest& request);
  ~Download();
  // Waits until the threads left to end by themselves have ended, for
  // BASS_Free; at once on a transfer's thread.
  static void WaitForDetached();
  // Stops the transfer without waiting for its thread, which ends by itself:
  // for a caller that holds a lock the mixer takes. A download callback
  // under way may still finish.
  void Abandon();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // A BASS error code, 0 when none: the transfer's own failure, the
  // timeout error once `deadline` passed, or kCancelled.
  static constexpr int kCancelled = -2;
  // Blocks until the body has begun or the transfer has ended.
  int WaitForResponse(Deadline deadline);
  // Blocks until the transfer has ended; the whole body, or nothing when
  // more than `limit` bytes arrive, the transfer fails or the deadline
  // passes (`error` says which).
  std::optional<std::string> WaitForWholeBody(size_t limit, Deadline deadline, int& error);
  // Blocks until `ms` of audio are buffered ahead of `offset` (or
  // kTimedByteSlack times `bytes`) while the stream tells its time, else
  // `bytes`; or the transfer has ended or the deadline passed.
  int WaitForBuffered(uint64_t offset, uint64_t bytes, uint64_t ms, Deadline deadline);
  // Makes every wait fail with kCancelled and stops the transfer.
  void Cancel();
  // `ended` is called once when the transfer ends by itself (done, failed
  // or timed out; not stopped), on its thread with no lock held, or at
  // once here when it has already ended.
  void WhenEnded(std::function<void()> ended);

  // What the final response said, once the body has begun.
  std::string ContentType() const;
  std::string EffectiveUrl() const;
  // The headers of the final response as BASS lists them: NUL-ended texts,
  // the status line first, an empty text at the end; `icy` tells an
  // "ICY 200 OK" answer.
  std::string Headers(bool& icy) const;
  // The Shoutcast title that the reader at `offset` reaches (TitleLog::At).
  std::optional<TitleLog::Title> MetaAt(uint64_t offset, uint64_t seen, uint64_t& number) const;

  // From now on every byte of the body goes to `proc` on the transfer's
  // thread, those that came before first (after the headers, when the
  // request asks so), and a null buffer follows at the end. Before this call
  // nothing is handed out and nothing is dropped. `proc` may be null.
  void Deliver(DOWNLOADPROC* proc, void* user);
  // The callback from now on, with the same user data.
  DOWNLOADPROC* Proc() const;
  void SetProc(DOWNLOADPROC* proc);
  // Holds the transfer to `bytesPerSecond` on average; 0 lets it go as fast
  // as it comes.
  void LimitRate(uint64_t bytesPerSecond);
  // The limit that LimitRate set.
  uint64_t RateLimit() const;
  // The bytes a second of audio that the stream's own time tells of what
  // is held, once it tells enough of it.
  std::optional<uint64_t> MeasuredByteRate() const;
  // The bounds of a bounded body's buffer: milliseconds of audio while the
  // stream tells its time (0: none), else bytes.
  void SetCapacity(uint64_t bytes, uint64_t ms);
  // The milliseconds of audio buffered ahead of `offset`; nothing when the
  // stream does not tell its time.
  std::optional<uint64_t> BufferedMs(uint64_t offset) const;

  // Copies up to `size` bytes of the body from `offset`, blocking until some
  // are there, the transfer has ended or `deadline` passed; 0 then.
  size_t ReadAt(uint64_t offset, void* buffer, size_t size, Deadline deadline = Deadline::max());
  // The reader is at `offset` and needs nothing before it any more: a
  // bounded buffer may drop it and take more. A reader that moves back (to
  // read again after a probe) moves it back.
  void Consumed(uint64_t offset);
  // The first offset of the body still held.
  uint64_t Kept() const;
  // Bytes of the body here so far.
  uint64_t Arrived() const;
  bool Ended() const;
  // The socket of the connection while it is open.
  std::optional<uint64_t> Socket() const;
  // The body's whole length: from the response, or once the transfer ended.
  std::optional<uint64_t> Length() const;
  bool Bounded() const;

private:
  class Handle; // stops the transfer when the last handle goes

  explicit Download(const DownloadRequest& request);
  bool Configure();
  void Stop(bool join);
  static void* RunThread(void* self);
  void Wake();
  void Finish(int error);

  // On the transfer's thread.
  static int OnSocket(void* self, curl_socket_t socket, curlsocktype purpose);
  static int OnClose(void* self, curl_socket_t socket);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  size_t Body(const char* data, size_t size);
  void Store(const char* data, size_t size);
  bool BeginBody();
  void DeliverPending();
  bool Progressed();
  void ResumeIfRoom();
  void Run();
  void RunTransfer();

  const DownloadRequest request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  curl_slist* aliases_ = nullptr;
  pthread_t thread_{};
  bool joinable_ = false;

  // The transfer's thread alone.
  bool bodyBegun_ = false;
  uint64_t skip_ = 0;
  uint64_t delivered_ = 0; // the body handed to the download callback so far
  curl_off_t seen_ = 0;
  std::optional<IcyMetaReader> metaReader_;
  bool statusSent_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  HttpResponse response_;
  BodyWindow window_;
  TitleLog titles_;
  bool paused_ = false;
  bool begun_ = false;
  bool ended_ = false;
  bool cancelled_ = false;
  int error_ = BASS_OK;
  std::optional<uint64_t> length_;
  std::string contentType_;
  std::string effectiveUrl_;
  bool decided_ = false;
  DOWNLOADPROC* proc_ = nullptr;
  std::function<void()> whenEnded_;
  void* user_ = nullptr;
  std::atomic<curl_socket_t> socket_ = CURL_SOCKET_BAD;
  std::atomic<bool> stop_ = false;
  bool detachedCounted_ = false; // these two under the detached threads' mutex
  bool threadEnded_ = false;
};

} // namespace hostbass
