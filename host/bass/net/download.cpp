#include "net/download.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "conventions.h"
#include "net/audio_clock.h"
#include "net/icy_meta.h"

namespace hostbass {
namespace {

constexpr long kHttpPartialContent = 206;
constexpr long kHttpUnauthorized = 401;
constexpr long kHttpProxyAuthentication = 407;
constexpr long kMaxRedirects = 10;
constexpr std::chrono::milliseconds kLongestPoll{1000};
constexpr std::chrono::milliseconds kRatePoll{20};
// Response headers past this are no server's that plays audio.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Until the stream's creator has sized it, a bounded buffer holds this much
// ahead of what the decoder has read while it recognises the format.
constexpr uint64_t kOpeningCapacity = 64 * 1024;
// Metadata texts waiting for the audio after them to be played.
constexpr size_t kMaxMetas = 64;

// A transfer's thread never joins another's (two download callbacks may each
// free the other's stream): it leaves the thread to end by itself, and
// BASS_Free waits for those.
thread_local bool onTransferThread = false;
std::mutex detachedMutex;
std::condition_variable detachedEnded;
int detached = 0;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int BassError(CURLcode code) {
  switch (code) {
  case CURLE_OK:
    return BASS_OK;
  case CURLE_OPERATION_TIMEDOUT:
    return BASS_ERROR_TIMEOUT;
  case CURLE_HTTP_RETURNED_ERROR:
    return BASS_ERROR_FILEOPEN;
  case CURLE_URL_MALFORMAT:
    return BASS_ERROR_ILLPARAM;
  default:
    // Among them a status line that is neither HTTP's nor ICY's (libcurl's
    // unsupported protocol) and headers past libcurl's own bound (its
    // out-of-memory error): the server's fault, not this machine's.
    return BASS_ERROR_NONET;
  }
}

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

} // namespace

class Download::Transfer {
public:
  Transfer(const DownloadRequest& request) : request_(request), bounded_(request.bounded) {
    InitCurlOnce();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (easy_ == nullptr || multi_ == nullptr || !Configure() ||
        curl_multi_add_handle(multi_, easy_) != CURLM_OK)
      Finish(BASS_ERROR_MEM);
  }

  ~Transfer() {
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headerList_);
    curl_slist_free_all(aliases_);
  }

  void Start(std::shared_ptr<Transfer> self) {
    if (Ended()) return;
    thread_ = std::thread([self = std::move(self)] { self->Run(); });
  }

  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      stop_ = true;
    }
    Wake();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    Wake();
    if (!thread_.joinable()) return;
    // A download callback that frees its own stream: the thread finishes on
    // its own once the callback returns.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else if (onTransferThread) {
      std::lock_guard lock(detachedMutex);
      if (!threadEnded_) {
        ++detached;
        detachedCounted_ = true;
      }
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  int WaitForResponse(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return begun_ || ended_ || cancelled_; }))
      return BASS_ERROR_TIMEOUT;
    return cancelled_ ? kCancelled : error_;
  }

  std::optional<std::string> WaitForWholeBody(size_t limit, Deadline deadline, int& error) {
    std::unique_lock lock(mutex_);
    error = BASS_OK;
    // Room for all of it and one byte more, which tells a longer body.
    capacity_ = std::max<uint64_t>(capacity_, limit + 1);
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    if (!changed_.wait_until(lock, deadline,
                             [&] { return ended_ || cancelled_ || Arrived() > limit; })) {
      error = BASS_ERROR_TIMEOUT;
      return std::nullopt;
    }
    if (cancelled_) error = kCancelled;
    if (!ended_ || error_ != BASS_OK || cancelled_ || base_ != 0) {
      if (error == BASS_OK) error = error_;
      return std::nullopt;
    }
    return std::string(data_.begin(), data_.end());
  }

  int WaitForBuffered(uint64_t offset, uint64_t bytes, uint64_t ms, Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] {
          if (ended_ || cancelled_) return true;
          const std::optional<uint64_t> buffered = clock_.MsAfter(offset);
          if (buffered && ms > 0)
            return *buffered >= ms || Arrived() >= offset + bytes * kTimedByteSlack;
          return Arrived() >= offset + bytes;
        }))
      return BASS_ERROR_TIMEOUT;
    return cancelled_ ? kCancelled : BASS_OK;
  }

  std::string ContentType() const {
    std::lock_guard lock(mutex_);
    return contentType_;
  }

  std::string EffectiveUrl() const {
    std::lock_guard lock(mutex_);
    return effectiveUrl_;
  }

  std::string Headers(bool& icy) const {
    std::lock_guard lock(mutex_);
    icy = icy_;
    return headers_;
  }

  std::optional<Download::Meta> MetaAt(uint64_t offset, uint64_t seen, uint64_t& number) const {
    std::lock_guard lock(mutex_);
    std::optional<Download::Meta> found;
    for (const auto& [n, meta] : metas_) {
      if (n < seen) continue;
      if (offset == UINT64_MAX) {
        number = n;
        return meta;
      }
      if (meta.offset > offset) break;
      number = n;
      found = meta;
    }
    return found;
  }

  void Deliver(DOWNLOADPROC* proc, void* user) {
    {
      std::lock_guard lock(mutex_);
      proc_ = proc;
      user_ = user;
      decided_ = true;
    }
    Wake();
  }

  void SetCapacity(uint64_t bytes, uint64_t ms) {
    {
      std::lock_guard lock(mutex_);
      capacity_ = bytes;
      capacityMs_ = ms;
    }
    Wake();
  }

  std::optional<uint64_t> BufferedMs(uint64_t offset) const {
    std::lock_guard lock(mutex_);
    return clock_.MsAfter(offset);
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t size, Deadline deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline,
                        [&] { return Arrived() > offset || ended_ || stop_ || size == 0; });
    if (offset < base_ || offset >= Arrived()) return 0;
    const size_t n = std::min<uint64_t>(size, Arrived() - offset);
    memcpy(buffer, data_.data() + (offset - base_), n);
    return n;
  }

  void Consumed(uint64_t offset) {
    bool room;
    {
      std::lock_guard lock(mutex_);
      consumed_ = offset;
      room = paused_;
    }
    if (room) Wake();
  }

  uint64_t Kept() const {
    std::lock_guard lock(mutex_);
    return base_;
  }

  uint64_t ArrivedLocked() const {
    std::lock_guard lock(mutex_);
    return Arrived();
  }

  bool Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  std::optional<uint64_t> Length() const {
    std::lock_guard lock(mutex_);
    if (ended_ && error_ == BASS_OK && base_ == 0 && !bounded_) return data_.size();
    return length_;
  }

  bool Bounded() const {
    std::lock_guard lock(mutex_);
    return bounded_;
  }

  void LimitRate(uint64_t bytesPerSecond) {
    {
      std::lock_guard lock(mutex_);
      maxSpeed_ = bytesPerSecond;
      limitStart_ = std::chrono::steady_clock::now();
      limitBase_ = Arrived();
    }
    Wake();
  }

  std::optional<uint64_t> Socket() const {
    const curl_socket_t socket = socket_;
    if (socket == CURL_SOCKET_BAD) return std::nullopt;
    return static_cast<uint64_t>(socket);
  }

private:
  uint64_t Arrived() const { return base_ + data_.size(); }
  // What the reader has yet to take.
  uint64_t Unread() const { return Arrived() - ReaderAt(); }
  uint64_t ReaderAt() const { return std::max(base_, std::min(consumed_, Arrived())); }
  // More has come since the rate was limited than the limit allows.
  bool RateHeld() const {
    if (maxSpeed_ == 0) return false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - limitStart_).count();
    return double(Arrived() - limitBase_) >= double(maxSpeed_) * seconds;
  }
  // A bounded buffer holds all it may: its bytes, or its audio time.
  bool Full() const {
    const std::optional<uint64_t> ms = clock_.MsAfter(ReaderAt());
    if (ms && capacityMs_ > 0) return *ms >= capacityMs_ || Unread() >= capacity_ * kTimedByteSlack;
    return Unread() >= capacity_;
  }

  void Wake() {
    changed_.notify_all();
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

  bool Configure() {
    const char* protocols = request_.allowHttps ? "http,https" : "http";
    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // BASS has its own proxy setting; the environment's must not apply.
    std::string proxy = request_.proxy;
    if (const size_t at = proxy.rfind('@'); at != std::string::npos) {
      ok &= curl_easy_setopt(easy_, CURLOPT_PROXYUSERPWD, proxy.substr(0, at).c_str()) == CURLE_OK;
      proxy.erase(0, at + 1);
    }
    if (!proxy.empty()) proxy.insert(0, "http://");
    ok &= curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                           long(request_.connectTimeout.count())) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK;
    // The connection's socket, for BASS_FILEPOS_SOCKET.
    ok &= curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &Transfer::OnSocket) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::OnClose) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this) == CURLE_OK;
    // A Shoutcast server's status line.
    aliases_ = curl_slist_append(nullptr, "ICY 200 OK");
    ok &= aliases_ != nullptr &&
          curl_easy_setopt(easy_, CURLOPT_HTTP200ALIASES, aliases_) == CURLE_OK;
    if (request_.askMeta) {
      headerList_ = curl_slist_append(nullptr, "Icy-MetaData: 1");
      ok &= headerList_ != nullptr &&
            curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_) == CURLE_OK;
    }
    if (!request_.userAgent.empty())
      ok &= curl_easy_setopt(easy_, CURLOPT_USERAGENT, request_.userAgent.c_str()) == CURLE_OK;
    if (!request_.caFile.empty())
      ok &= curl_easy_setopt(easy_, CURLOPT_CAINFO, request_.caFile.c_str()) == CURLE_OK;
    if (request_.offset != 0) {
      // A plain range, not a resume: a server that ignores it is no error.
      const std::string range = std::to_string(request_.offset) + "-";
      ok &= curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str()) == CURLE_OK;
    }
    return ok;
  }

  static int OnSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(self)->socket_ = socket;
    return CURL_SOCKOPT_OK;
  }
  static int OnClose(void* self, curl_socket_t socket) {
    curl_socket_t open = socket;
    static_cast<Transfer*>(self)->socket_.compare_exchange_strong(open, CURL_SOCKET_BAD);
    return close(socket);
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Header(std::string_view(data, size * count)) ? size * count
                                                                                      : 0;
  }

  // On the transfer's thread: one header line of any response, redirects
  // included. False aborts the transfer with `failure_`.
  bool Header(std::string_view line) {
    headerBytes_ += line.size();
    if (headerBytes_ > kMaxHeaderBytes) {
      failure_ = BASS_ERROR_NONET;
      return false;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.remove_suffix(1);
    std::lock_guard lock(mutex_);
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
    if (const auto interval = HeaderValue(line, "icy-metaint"); interval && request_.askMeta)
      metaInterval_ = ParseMetaInterval(*interval);
    // A redirect elsewhere than to HTTP (or HTTPS with the add-on) fails as
    // a first address of that scheme would.
    if (const auto location = HeaderValue(line, "Location"); location && status_ / 100 == 3) {
      char* url = nullptr;
      curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
      const std::string scheme = RedirectScheme(url != nullptr ? url : "", std::string(*location));
      if (scheme != "http" && !(scheme == "https" && request_.allowHttps)) {
        failure_ = scheme == "https" ? BASS_ERROR_SSL : BASS_ERROR_ILLPARAM;
        return false;
      }
    }
    return true;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Body(data, size * count);
  }

  // On the transfer's thread, inside libcurl: takes the bytes, or pauses
  // the transfer while a bounded buffer has no room for them.
  size_t Body(const char* data, size_t size) {
    if (!headersRead_) ReadHeaders();
    {
      std::lock_guard lock(mutex_);
      Compact();
      // A buffer not yet full takes a whole piece, so it holds at most one
      // of libcurl's pieces (16 KB) past its bound, and the prebuffer level,
      // below the bound, is always reached.
      if ((bounded_ && Full()) || RateHeld()) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
      }
    }
    const size_t whole = size;
    const size_t dropped = std::min<uint64_t>(skip_, size);
    skip_ -= dropped;
    data += dropped;
    size -= dropped;
    if (meta_reader_)
      meta_reader_->Feed(
          data, size, [&](const char* audio, size_t n) { Store(audio, n); },
          [&](std::string text) { NewMeta(std::move(text)); });
    else
      Store(data, size);
    changed_.notify_all();
    DeliverPending();
    return whole;
  }

  void Store(const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    data_.insert(data_.end(), data, data + size);
    clock_.Feed(data, size);
    if (size > 0) begun_ = true;
  }

  void NewMeta(std::string text) {
    std::lock_guard lock(mutex_);
    if (text == lastMeta_) return;
    lastMeta_ = text;
    // Of the texts behind the reader only the latest counts.
    const uint64_t reader = ReaderAt();
    while (metas_.size() > 1 && metas_[1].second.offset <= reader)
      metas_.erase(metas_.begin());
    // Full of texts ahead: the first stays, for the audio reached next.
    if (metas_.size() == kMaxMetas) metas_.erase(metas_.begin() + 1);
    metas_.emplace_back(metaCount_++, Download::Meta{Arrived(), std::move(text)});
  }

  // Drops what neither the reader nor the download callback needs any more,
  // once the creator has decided: a bounded buffer only.
  void Compact() {
    if (!bounded_ || !decided_) return;
    const uint64_t keep = std::min(consumed_, base_ + delivered_);
    if (keep <= base_) return;
    const uint64_t drop = std::min<uint64_t>(keep - base_, data_.size());
    // Moved only once a good share is dead, so that each byte moves a few
    // times at most.
    if (drop < data_.size() / 2 && drop < 64 * 1024) return;
    data_.erase(data_.begin(), data_.begin() + static_cast<ptrdiff_t>(drop));
    base_ += drop;
    clock_.Forget(base_);
    delivered_ -= static_cast<size_t>(drop);
  }

  void ReadHeaders() {
    headersRead_ = true;
    long status = 0;
    curl_off_t length = -1;
    const char* type = nullptr;
    const char* url = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
    // The whole file came although part of it was asked for.
    skip_ = status == kHttpPartialContent ? 0 : request_.offset;
    std::lock_guard lock(mutex_);
    if (metaInterval_) meta_reader_.emplace(*metaInterval_);
    if (length >= 0 && !metaInterval_)
      length_ = static_cast<uint64_t>(length) > skip_ ? static_cast<uint64_t>(length) - skip_ : 0;
    bounded_ = bounded_ || !length_ || *length_ > kWholeBodyLimit;
    contentType_ = type != nullptr ? type : "";
    effectiveUrl_ = url != nullptr ? url : "";
  }

  // On the transfer's thread: hands what has arrived to the callback once
  // the stream's creator has said where it goes.
  void DeliverPending() {
    DOWNLOADPROC* proc;
    void* user;
    size_t end;
    std::string headers;
    {
      std::lock_guard lock(mutex_);
      if (stop_ || !decided_) return;
      proc = proc_;
      user = user_;
      end = data_.size();
      if (request_.status && !statusSent_) headers = headers_ + '\0';
      statusSent_ = true;
    }
    if (proc != nullptr && !headers.empty())
      proc(headers.data(), static_cast<DWORD>(headers.size()), user);
    // Only this thread changes data_, so the bytes stay put while in use.
    if (proc != nullptr && delivered_ < end)
      proc(data_.data() + delivered_, static_cast<DWORD>(end - delivered_), user);
    delivered_ = end;
  }

  void Finish(int error) {
    socket_ = CURL_SOCKET_BAD;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      error_ = error;
    }
    changed_.notify_all();
  }

  // Whether anything arrived since the last look; headers count.
  bool Progressed() {
    curl_off_t body = 0;
    long headers = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &body);
    curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &headers);
    const curl_off_t seen = body + headers;
    if (seen == seen_) return false;
    seen_ = seen;
    return true;
  }

  // Resumes a paused transfer once the reader has made room, or the
  // creator has decided and so lets the buffer drop what was read.
  void ResumeIfRoom() {
    {
      std::lock_guard lock(mutex_);
      if (!paused_) return;
      Compact();
      if ((bounded_ && Full()) || RateHeld()) return;
      paused_ = false;
    }
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }

  void Run() {
    onTransferThread = true;
    RunTransfer();
    std::lock_guard lock(detachedMutex);
    threadEnded_ = true;
    if (detachedCounted_) {
      --detached;
      detachedEnded.notify_all();
    }
  }

  void RunTransfer() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastProgress = Clock::now();
    int running = 1;
    int error = BASS_OK;
    const std::chrono::milliseconds readTimeout = request_.readTimeout;
    while (!stop_) {
      ResumeIfRoom();
      curl_multi_perform(multi_, &running);
      DeliverPending();
      if (running == 0) break;
      const Clock::time_point now = Clock::now();
      bool paused;
      bool begun;
      bool limited;
      {
        std::lock_guard lock(mutex_);
        paused = paused_;
        begun = begun_;
        limited = maxSpeed_ > 0;
      }
      // A paused transfer waits for the reader, not for the server.
      if (Progressed() || paused || !begun) lastProgress = now;
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress);
      if (readTimeout.count() > 0 && idle >= readTimeout) {
        error = BASS_ERROR_TIMEOUT;
        break;
      }
      // Held to a rate, it looks again soon.
      auto wait = paused && limited ? kRatePoll : kLongestPoll;
      if (readTimeout.count() > 0) wait = std::min(wait, readTimeout - idle);
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    if (stop_) {
      Finish(BASS_OK);
      return;
    }
    if (running == 0) {
      int left = 0;
      CURLMsg* message = curl_multi_info_read(multi_, &left);
      if (message != nullptr && message->msg == CURLMSG_DONE)
        error = failure_ != BASS_OK ? failure_ : BassError(message->data.result);
      // A proxy (or a server) that refuses the user and password given,
      // or none: some proxies answer a wrong password with 401.
      long status = 0, connectStatus = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
      if (error != BASS_OK && (status == kHttpUnauthorized || status == kHttpProxyAuthentication ||
                               connectStatus == kHttpProxyAuthentication))
        error = BASS_ERROR_DENIED;
    }
    Finish(error);

    // The bytes go to a callback only once the creator has decided, so wait
    // for that before saying that the download ended.
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return decided_ || stop_; });
    }
    DeliverPending();
    DOWNLOADPROC* proc;
    void* user;
    {
      std::lock_guard lock(mutex_);
      proc = stop_ ? nullptr : proc_;
      user = user_;
    }
    if (proc != nullptr) proc(nullptr, 0, user);
  }

  const DownloadRequest request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  curl_slist* aliases_ = nullptr;
  std::thread thread_;

  // The transfer's thread alone.
  bool headersRead_ = false;
  uint64_t skip_ = 0;
  size_t delivered_ = 0; // index into data_
  curl_off_t seen_ = 0;
  size_t headerBytes_ = 0;
  int failure_ = BASS_OK;
  long status_ = 0;
  std::optional<uint32_t> metaInterval_;
  std::optional<IcyMetaReader> meta_reader_;
  bool statusSent_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> data_; // the body from base_ on
  uint64_t base_ = 0;
  uint64_t consumed_ = 0;
  uint64_t capacity_ = kOpeningCapacity;
  bool bounded_;
  bool paused_ = false;
  bool begun_ = false;
  bool ended_ = false;
  bool cancelled_ = false;
  int error_ = BASS_OK;
  std::optional<uint64_t> length_;
  std::string contentType_;
  std::string effectiveUrl_;
  std::string headers_;
  bool icy_ = false;
  std::string lastMeta_;
  // Numbered texts, at most kMaxMetas.
  std::vector<std::pair<uint64_t, Download::Meta>> metas_;
  uint64_t metaCount_ = 0; // texts that came in all
  AudioClock clock_;
  uint64_t capacityMs_ = 0;
  std::atomic<curl_socket_t> socket_ = CURL_SOCKET_BAD;
  uint64_t maxSpeed_ = 0; // bytes a second since limitStart_, 0 for no limit
  std::chrono::steady_clock::time_point limitStart_;
  uint64_t limitBase_ = 0;
  bool detachedCounted_ = false; // these two under detachedMutex
  bool threadEnded_ = false;
  bool decided_ = false;
  DOWNLOADPROC* proc_ = nullptr;
  void* user_ = nullptr;
  std::atomic<bool> stop_ = false;
};

Download::Download(const DownloadRequest& request)
    : transfer_(std::make_shared<Transfer>(request)) {
  transfer_->Start(transfer_);
}

Download::~Download() { transfer_->Stop(); }

void Download::WaitForDetached() {
  if (onTransferThread) return;
  std::unique_lock lock(detachedMutex);
  detachedEnded.wait(lock, [] { return detached == 0; });
}

int Download::WaitForResponse(Deadline deadline) { return transfer_->WaitForResponse(deadline); }
std::optional<std::string> Download::WaitForWholeBody(size_t limit, Deadline deadline, int& error) {
  return transfer_->WaitForWholeBody(limit, deadline, error);
}
int Download::WaitForBuffered(uint64_t offset, uint64_t bytes, uint64_t ms, Deadline deadline) {
  return transfer_->WaitForBuffered(offset, bytes, ms, deadline);
}
void Download::Cancel() { transfer_->Cancel(); }
std::string Download::ContentType() const { return transfer_->ContentType(); }
std::string Download::EffectiveUrl() const { return transfer_->EffectiveUrl(); }
std::string Download::Headers(bool& icy) const { return transfer_->Headers(icy); }
std::optional<Download::Meta> Download::MetaAt(uint64_t offset, uint64_t seen,
                                               uint64_t& number) const {
  return transfer_->MetaAt(offset, seen, number);
}
void Download::Deliver(DOWNLOADPROC* proc, void* user) { transfer_->Deliver(proc, user); }
void Download::SetCapacity(uint64_t bytes, uint64_t ms) { transfer_->SetCapacity(bytes, ms); }
std::optional<uint64_t> Download::BufferedMs(uint64_t offset) const {
  return transfer_->BufferedMs(offset);
}
size_t Download::ReadAt(uint64_t offset, void* buffer, size_t size, Deadline deadline) {
  return transfer_->ReadAt(offset, buffer, size, deadline);
}
void Download::Consumed(uint64_t offset) { transfer_->Consumed(offset); }
uint64_t Download::Kept() const { return transfer_->Kept(); }
uint64_t Download::Arrived() const { return transfer_->ArrivedLocked(); }
bool Download::Ended() const { return transfer_->Ended(); }
std::optional<uint64_t> Download::Length() const { return transfer_->Length(); }
bool Download::Bounded() const { return transfer_->Bounded(); }
std::optional<uint64_t> Download::Socket() const { return transfer_->Socket(); }
void Download::LimitRate(uint64_t bytesPerSecond) { transfer_->LimitRate(bytesPerSecond); }

} // namespace hostbass
