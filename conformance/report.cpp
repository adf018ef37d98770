// The report file, opened without blocking and written with plain write()
// calls, each line whole or not at all.
#include "report.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace conformance {

Report::Report(const std::string& path) {
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) rather than
  // holding up the run; with one, fstat refuses it below.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    error_ = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
}

Report::~Report() {
  if (fd_ >= 0) close(fd_);
}

void Report::Write(const char* line) {
  if (fd_ < 0 || error_ != 0) return;
  const std::string text = std::string(line) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      // Back to the last whole line.
      tornLine_ = ftruncate(fd_, size_) != 0;
      return;
    }
    done += static_cast<size_t>(n);
  }
  size_ += static_cast<long long>(text.size());
  ++lines_;
}

} // namespace conformance
