#include "net/download.h"

#include <unistd.h>

#include <algorithm>

#include "core.h"

namespace hostbass {
namespace {

constexpr long kMaxRedirects = 10;
constexpr std::chrono::milliseconds kLongestPoll{1000};
constexpr std::chrono::milliseconds kRatePoll{20};

// A transfer's thread never joins another's (two download callbacks may each
// free the other's stream), nor does the render path join any: they leave
// the thread to end by itself, and BASS_Free waits for those.
thread_local bool onTransferThread = false;
std::mutex detachedMutex;
std::condition_variable detachedEnded;
int detached = 0;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// What the stream holds: the transfer's thread holds the Download itself,
// so it outlives the last handle while the thread ends.
class Download::Handle {
public:
  explicit Handle(std::shared_ptr<Download> download) : download_(std::move(download)) {}
  ~Handle() { download_->Stop(true); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

private:
  std::shared_ptr<Download> download_;
};

std::shared_ptr<Download> Download::Start(const DownloadRequest& request) {
  std::shared_ptr<Download> download(new Download(request));
  if (!download->Ended()) {
    // The thread holds the download; a thread that cannot be made fails the
    // transfer (std::thread would throw).
    auto* held = new std::shared_ptr<Download>(download);
    if (pthread_create(&download->thread_, nullptr, &Download::RunThread, held) == 0) {
      download->joinable_ = true;
    } else {
      delete held;
      download->Finish(BASS_ERROR_MEM);
    }
  }
  auto handle = std::make_shared<Handle>(download);
  return std::shared_ptr<Download>(handle, download.get());
}

void* Download::RunThread(void* self) {
  std::shared_ptr<Download> download = std::move(*static_cast<std::shared_ptr<Download>*>(self));
  delete static_cast<std::shared_ptr<Download>*>(self);
  download->Run();
  return nullptr;
}

// An FTP server starts where the offset asks (REST), or fails: nothing to
// skip.
Download::Download(const DownloadRequest& request)
    : request_(request),
      response_(request.askMeta, request.allowHttps, request.ftp ? 0 : request.offset),
      window_(request.bounded) {
  InitCurlOnce();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr || !Configure() ||
      curl_multi_add_handle(multi_, easy_) != CURLM_OK)
    Finish(BASS_ERROR_MEM);
}

Download::~Download() {
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(aliases_);
}

void Download::WaitForDetached() {
  if (onTransferThread) return;
  std::unique_lock lock(detachedMutex);
  detachedEnded.wait(lock, [] { return detached == 0; });
}

void Download::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    stop_ = true;
  }
  Wake();
}

void Download::Abandon() { Stop(false); }

void Download::Stop(bool join) {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  if (!joinable_) return;
  joinable_ = false;
  // A download callback that frees its own stream or another's, or the
  // render path: the thread finishes on its own once its callback returns.
  if (join && !onTransferThread && !mustNotWait) {
    pthread_join(thread_, nullptr);
    return;
  }
  {
    std::lock_guard lock(detachedMutex);
    if (!threadEnded_) {
      ++detached;
      detachedCounted_ = true;
    }
  }
  pthread_detach(thread_);
}

int Download::WaitForResponse(Deadline deadline) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [&] { return begun_ || ended_ || cancelled_; }))
    return BASS_ERROR_TIMEOUT;
  return cancelled_ ? kCancelled : error_;
}

std::optional<std::string> Download::WaitForWholeBody(size_t limit, Deadline deadline, int& error) {
  std::unique_lock lock(mutex_);
  error = BASS_OK;
  // Room for all of it and one byte more, which tells a longer body.
  window_.HoldAtLeast(limit + 1);
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
  if (!changed_.wait_until(lock, deadline,
                           [&] { return ended_ || cancelled_ || window_.Arrived() > limit; })) {
    error = BASS_ERROR_TIMEOUT;
    return std::nullopt;
  }
  if (cancelled_) error = kCancelled;
  if (!ended_ || error_ != BASS_OK || cancelled_) {
    if (error == BASS_OK) error = error_;
    return std::nullopt;
  }
  return window_.Whole();
}

int Download::WaitForBuffered(uint64_t offset, uint64_t bytes, uint64_t ms, Deadline deadline) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [&] {
        if (ended_ || cancelled_) return true;
        const std::optional<uint64_t> buffered = window_.MsAfter(offset);
        if (buffered && ms > 0)
          return *buffered >= ms || window_.Arrived() >= offset + bytes * kTimedByteSlack;
        return window_.Arrived() >= offset + bytes;
      }))
    return BASS_ERROR_TIMEOUT;
  return cancelled_ ? kCancelled : BASS_OK;
}

std::string Download::ContentType() const {
  std::lock_guard lock(mutex_);
  return contentType_;
}

std::string Download::EffectiveUrl() const {
  std::lock_guard lock(mutex_);
  return effectiveUrl_;
}

std::string Download::Headers(bool& icy) const {
  std::lock_guard lock(mutex_);
  icy = response_.Icy();
  return response_.Headers();
}

std::optional<TitleLog::Title> Download::MetaAt(uint64_t offset, uint64_t seen,
                                                uint64_t& number) const {
  std::lock_guard lock(mutex_);
  return titles_.At(offset, seen, number);
}

void Download::Deliver(DOWNLOADPROC* proc, void* user) {
  {
    std::lock_guard lock(mutex_);
    proc_ = proc;
    user_ = user;
    decided_ = true;
  }
  Wake();
}

void Download::WhenEnded(std::function<void()> ended) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      whenEnded_ = std::move(ended);
      return;
    }
  }
  ended();
}

DOWNLOADPROC* Download::Proc() const {
  std::lock_guard lock(mutex_);
  return proc_;
}

void Download::SetProc(DOWNLOADPROC* proc) {
  std::lock_guard lock(mutex_);
  proc_ = proc;
}

void Download::SetCapacity(uint64_t bytes, uint64_t ms) {
  {
    std::lock_guard lock(mutex_);
    window_.SetCapacity(bytes, ms);
  }
  Wake();
}

void Download::LimitRate(uint64_t bytesPerSecond) {
  {
    std::lock_guard lock(mutex_);
    window_.LimitRate(bytesPerSecond);
  }
  Wake();
}

uint64_t Download::RateLimit() const {
  std::lock_guard lock(mutex_);
  return window_.RateLimit();
}

std::optional<uint64_t> Download::MeasuredByteRate() const {
  std::lock_guard lock(mutex_);
  return window_.MeasuredByteRate();
}

std::optional<uint64_t> Download::BufferedMs(uint64_t offset) const {
  std::lock_guard lock(mutex_);
  return window_.MsAfter(offset);
}

size_t Download::ReadAt(uint64_t offset, void* buffer, size_t size, Deadline deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline,
                      [&] { return window_.Arrived() > offset || ended_ || stop_ || size == 0; });
  return window_.CopyAt(offset, buffer, size);
}

void Download::Consumed(uint64_t offset) {
  bool room;
  {
    std::lock_guard lock(mutex_);
    window_.Consumed(offset);
    room = paused_;
  }
  if (room) Wake();
}

uint64_t Download::Kept() const {
  std::lock_guard lock(mutex_);
  return window_.Kept();
}

uint64_t Download::Arrived() const {
  std::lock_guard lock(mutex_);
  return window_.Arrived();
}

bool Download::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<uint64_t> Download::Length() const {
  std::lock_guard lock(mutex_);
  if (ended_ && error_ == BASS_OK && window_.Kept() == 0 && !window_.Bounded())
    return window_.Arrived();
  return length_;
}

bool Download::Bounded() const {
  std::lock_guard lock(mutex_);
  return window_.Bounded();
}

std::optional<uint64_t> Download::Socket() const {
  const curl_socket_t socket = socket_;
  if (socket == CURL_SOCKET_BAD) return std::nullopt;
  return static_cast<uint64_t>(socket);
}

void Download::Wake() {
  changed_.notify_all();
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

bool Download::Configure() {
  const char* redirects = request_.allowHttps ? "http,https" : "http";
  const char* protocols = request_.ftp ? "ftp" : redirects;
  bool ok = curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str()) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, redirects) == CURLE_OK;
  // Active FTP: the server connects back to the port that libcurl opens on
  // the control connection's address.
  if (request_.ftp && !request_.passive)
    ok &= curl_easy_setopt(easy_, CURLOPT_FTPPORT, "-") == CURLE_OK;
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
  ok &= curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(request_.connectTimeout.count())) ==
        CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Download::OnBody) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Download::OnHeader) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK;
  // The connection's socket, for BASS_FILEPOS_SOCKET.
  ok &= curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &Download::OnSocket) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Download::OnClose) == CURLE_OK;
  ok &= curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this) == CURLE_OK;
  // A Shoutcast server's status line.
  aliases_ = curl_slist_append(nullptr, "ICY 200 OK");
  ok &=
      aliases_ != nullptr && curl_easy_setopt(easy_, CURLOPT_HTTP200ALIASES, aliases_) == CURLE_OK;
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

int Download::OnSocket(void* self, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Download*>(self)->socket_ = socket;
  return CURL_SOCKOPT_OK;
}

int Download::OnClose(void* self, curl_socket_t socket) {
  curl_socket_t open = socket;
  static_cast<Download*>(self)->socket_.compare_exchange_strong(open, CURL_SOCKET_BAD);
  return close(socket);
}

// One header line of any response, redirects included.
size_t Download::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* download = static_cast<Download*>(self);
  // An FTP server's replies are no headers.
  if (download->request_.ftp) return size * count;
  std::lock_guard lock(download->mutex_);
  return download->response_.Line(std::string_view(data, size * count), download->easy_)
             ? size * count
             : 0;
}

size_t Download::OnBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<Download*>(self)->Body(data, size * count);
}

// Inside libcurl: takes the bytes, or pauses the transfer while a bounded
// window has no room for them.
size_t Download::Body(const char* data, size_t size) {
  if (!bodyBegun_ && !BeginBody()) return 0;
  {
    std::lock_guard lock(mutex_);
    if (decided_) window_.Compact(delivered_);
    // A window not yet full takes a whole piece, so it holds at most one of
    // libcurl's pieces (16 KB) past its bound, and the prebuffer level,
    // below the bound, is always reached.
    if (window_.Full() || window_.RateHeld()) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  const size_t whole = size;
  const size_t dropped = std::min<uint64_t>(skip_, size);
  skip_ -= dropped;
  data += dropped;
  size -= dropped;
  if (metaReader_)
    metaReader_->Feed(
        data, size, [&](const char* audio, size_t n) { Store(audio, n); },
        [&](std::string text) {
          std::lock_guard lock(mutex_);
          titles_.Add(std::move(text), window_.Arrived(), window_.ReaderAt());
        });
  else
    Store(data, size);
  changed_.notify_all();
  DeliverPending();
  return whole;
}

void Download::Store(const char* data, size_t size) {
  std::lock_guard lock(mutex_);
  window_.Store(data, size);
  if (size > 0) begun_ = true;
}

bool Download::BeginBody() {
  bodyBegun_ = true;
  std::lock_guard lock(mutex_);
  HttpResponse::Body body = response_.Begin(easy_);
  if (body.refused) return false;
  skip_ = body.skip;
  if (body.metaInterval) metaReader_.emplace(*body.metaInterval);
  length_ = body.length;
  if (!length_ || *length_ > kWholeBodyLimit) window_.MakeBounded();
  contentType_ = std::move(body.contentType);
  effectiveUrl_ = std::move(body.effectiveUrl);
  return true;
}

// Hands what has arrived to the callback once the stream's creator has said
// where it goes.
void Download::DeliverPending() {
  DOWNLOADPROC* proc;
  void* user;
  uint64_t end;
  std::string headers;
  {
    std::lock_guard lock(mutex_);
    if (stop_ || !decided_) return;
    proc = proc_;
    user = user_;
    end = window_.Arrived();
    if (request_.status && !statusSent_) headers = response_.Headers() + '\0';
    statusSent_ = true;
  }
  if (proc != nullptr && !headers.empty())
    proc(headers.data(), static_cast<DWORD>(headers.size()), user);
  // The headers' call may have freed the stream, and with it the callback's
  // data. Only this thread changes the window, so the bytes stay put while
  // in use.
  if (proc != nullptr && delivered_ < end && !stop_)
    proc(const_cast<char*>(window_.At(delivered_)), static_cast<DWORD>(end - delivered_), user);
  delivered_ = end;
}

void Download::Finish(int error) {
  socket_ = CURL_SOCKET_BAD;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    error_ = error;
  }
  changed_.notify_all();
}

// Whether anything arrived since the last look; headers count.
bool Download::Progressed() {
  curl_off_t body = 0;
  long headers = 0;
  curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &body);
  curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &headers);
  const curl_off_t seen = body + headers;
  if (seen == seen_) return false;
  seen_ = seen;
  return true;
}

// Resumes a paused transfer once the reader has made room, or the creator
// has decided and so lets the window drop what was read.
void Download::ResumeIfRoom() {
  {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    if (decided_) window_.Compact(delivered_);
    if (window_.Full() || window_.RateHeld()) return;
    paused_ = false;
  }
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void Download::Run() {
  onTransferThread = true;
  RunTransfer();
  std::lock_guard lock(detachedMutex);
  threadEnded_ = true;
  if (detachedCounted_) {
    --detached;
    detachedEnded.notify_all();
  }
}

void Download::RunTransfer() {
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
      limited = window_.Limited();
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
    if (message != nullptr && message->msg == CURLMSG_DONE) {
      std::lock_guard lock(mutex_);
      error = response_.Error(easy_, message->data.result);
    }
  }
  Finish(error);
  std::function<void()> ended;
  {
    std::lock_guard lock(mutex_);
    ended = std::move(whenEnded_);
    whenEnded_ = nullptr;
  }
  if (ended) ended();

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

} // namespace hostbass
