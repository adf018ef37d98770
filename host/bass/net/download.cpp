#include "net/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "conventions.h"

namespace hostbass {
namespace {

constexpr long kHttpPartialContent = 206;
constexpr long kMaxRedirects = 10;
constexpr std::chrono::milliseconds kLongestPoll{1000};

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int BassError(CURLcode code, bool allowHttps) {
  switch (code) {
  case CURLE_OK:
    return BASS_OK;
  case CURLE_OPERATION_TIMEDOUT:
    return BASS_ERROR_TIMEOUT;
  case CURLE_HTTP_RETURNED_ERROR:
    return BASS_ERROR_FILEOPEN;
  case CURLE_OUT_OF_MEMORY:
    return BASS_ERROR_MEM;
  case CURLE_URL_MALFORMAT:
    return BASS_ERROR_ILLPARAM;
  case CURLE_UNSUPPORTED_PROTOCOL: // a redirect to https without the add-on
    return allowHttps ? BASS_ERROR_NONET : BASS_ERROR_SSL;
  default:
    return BASS_ERROR_NONET;
  }
}

} // namespace

class Download::Transfer {
public:
  Transfer(const DownloadRequest& request)
      : timeout_(request.timeout), offset_(request.offset), allowHttps_(request.allowHttps) {
    InitCurlOnce();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (easy_ == nullptr || multi_ == nullptr || !Configure(request) ||
        curl_multi_add_handle(multi_, easy_) != CURLM_OK)
      Finish(BASS_ERROR_MEM);
  }

  ~Transfer() {
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }

  void Start(std::shared_ptr<Transfer> self) {
    if (Ended()) return;
    thread_ = std::thread([self = std::move(self)] { self->Run(); });
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    if (!thread_.joinable()) return;
    // A download callback that frees its own stream: the thread finishes on
    // its own once the callback returns.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

  int WaitForResponse() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return begun_ || ended_; });
    return error_;
  }

  std::optional<std::string> WaitForWholeBody(size_t limit) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || body_.size() > limit; });
    if (!ended_ || error_ != BASS_OK) return std::nullopt;
    return std::string(body_.begin(), body_.end());
  }

  std::string ContentType() const {
    std::lock_guard lock(mutex_);
    return contentType_;
  }

  std::string EffectiveUrl() const {
    std::lock_guard lock(mutex_);
    return effectiveUrl_;
  }

  void Deliver(DOWNLOADPROC* proc, void* user) {
    {
      std::lock_guard lock(mutex_);
      proc_ = proc;
      user_ = user;
      decided_ = true;
    }
    changed_.notify_all();
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return body_.size() > offset || ended_ || size == 0; });
    if (offset >= body_.size()) return 0;
    const size_t n = std::min<uint64_t>(size, body_.size() - offset);
    memcpy(buffer, body_.data() + offset, n);
    return n;
  }

  uint64_t Arrived() const {
    std::lock_guard lock(mutex_);
    return body_.size();
  }

  bool Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  std::optional<uint64_t> Length() const {
    std::lock_guard lock(mutex_);
    if (ended_ && error_ == BASS_OK) return body_.size();
    return length_;
  }

private:
  bool Configure(const DownloadRequest& request) {
    const char* protocols = allowHttps_ ? "http,https" : "http";
    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // BASS has its own proxy setting; the environment's must not apply.
    ok &= curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(timeout_.count())) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody) == CURLE_OK;
    ok &= curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
    if (!request.userAgent.empty())
      ok &= curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.userAgent.c_str()) == CURLE_OK;
    if (!request.caFile.empty())
      ok &= curl_easy_setopt(easy_, CURLOPT_CAINFO, request.caFile.c_str()) == CURLE_OK;
    if (offset_ != 0) {
      // A plain range, not a resume: a server that ignores it is no error.
      const std::string range = std::to_string(offset_) + "-";
      ok &= curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str()) == CURLE_OK;
    }
    return ok;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->Append(data, size * count);
    return size * count;
  }

  // On the transfer's thread, inside curl_multi_perform.
  void Append(const char* data, size_t size) {
    if (!headersRead_) ReadHeaders();
    const size_t dropped = std::min<uint64_t>(skip_, size);
    skip_ -= dropped;
    data += dropped;
    size -= dropped;
    if (size == 0) return;
    {
      std::lock_guard lock(mutex_);
      body_.insert(body_.end(), data, data + size);
      begun_ = true;
    }
    changed_.notify_all();
    DeliverPending();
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
    skip_ = status == kHttpPartialContent ? 0 : offset_;
    std::lock_guard lock(mutex_);
    if (length >= 0)
      length_ = static_cast<uint64_t>(length) > skip_ ? static_cast<uint64_t>(length) - skip_ : 0;
    contentType_ = type != nullptr ? type : "";
    effectiveUrl_ = url != nullptr ? url : "";
  }

  // On the transfer's thread: hands what has arrived to the callback once
  // the stream's creator has said where it goes.
  void DeliverPending() {
    DOWNLOADPROC* proc;
    void* user;
    size_t end;
    {
      std::lock_guard lock(mutex_);
      if (stop_ || !decided_) return;
      proc = proc_;
      user = user_;
      end = body_.size();
    }
    // Only this thread changes body_, so the bytes stay put while in use.
    if (proc != nullptr && delivered_ < end)
      proc(body_.data() + delivered_, static_cast<DWORD>(end - delivered_), user);
    delivered_ = end;
  }

  void Finish(int error) {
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

  void Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastProgress = Clock::now();
    int running = 1;
    int error = BASS_OK;
    while (!stop_) {
      curl_multi_perform(multi_, &running);
      DeliverPending();
      if (running == 0) break;
      const Clock::time_point now = Clock::now();
      if (Progressed()) lastProgress = now;
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress);
      if (idle >= timeout_) {
        error = BASS_ERROR_TIMEOUT;
        break;
      }
      // Wakes for the stall check at least once a second, whatever the timeout.
      const auto wait = std::min<std::chrono::milliseconds>(timeout_ - idle, kLongestPoll);
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    if (stop_) return;
    if (running == 0) {
      int left = 0;
      CURLMsg* message = curl_multi_info_read(multi_, &left);
      if (message != nullptr && message->msg == CURLMSG_DONE)
        error = BassError(message->data.result, allowHttps_);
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

  const std::chrono::milliseconds timeout_;
  const uint64_t offset_;
  const bool allowHttps_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::thread thread_;

  // The transfer's thread alone.
  bool headersRead_ = false;
  uint64_t skip_ = 0;
  size_t delivered_ = 0;
  curl_off_t seen_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> body_;
  bool begun_ = false;
  bool ended_ = false;
  int error_ = BASS_OK;
  std::optional<uint64_t> length_;
  std::string contentType_;
  std::string effectiveUrl_;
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

int Download::WaitForResponse() { return transfer_->WaitForResponse(); }
std::optional<std::string> Download::WaitForWholeBody(size_t limit) {
  return transfer_->WaitForWholeBody(limit);
}
std::string Download::ContentType() const { return transfer_->ContentType(); }
std::string Download::EffectiveUrl() const { return transfer_->EffectiveUrl(); }
void Download::Deliver(DOWNLOADPROC* proc, void* user) { transfer_->Deliver(proc, user); }
size_t Download::ReadAt(uint64_t offset, void* buffer, size_t size) {
  return transfer_->ReadAt(offset, buffer, size);
}
uint64_t Download::Arrived() const { return transfer_->Arrived(); }
bool Download::Ended() const { return transfer_->Ended(); }
std::optional<uint64_t> Download::Length() const { return transfer_->Length(); }

} // namespace hostbass
