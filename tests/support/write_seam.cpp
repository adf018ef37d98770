/*
 * Takes the place of the C library's write() and fallocate(), looks up which file a descriptor
 * refers to, and records or overrides the calls that land in one watched directory. The setters
 * below change file-level state that both replacements consult on each call. WatchWrites has to
 * name a directory before the other settings have any effect, since an empty `watched` sends
 * everything straight to the kernel.
 */
#include "write_seam.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "kivo_stub.h"

namespace {

std::string watched; // canonical, with a trailing '/'
bool answerZero = false;
int fallocateError = 0;
size_t zeroAnswers = 0;
// A caller that takes 0 for progress asks again for ever; past this many
// answers the test ends loudly rather than hanging.
constexpr size_t kZeroAnswersBeforeAbort = 1000;
std::vector<FileWrite> writes;

// ".sonarch.so.tmp-AbC123", as an install's temporary file is named,
// stands for "sonarch.so".
std::string WithoutTempSuffix(std::string name) {
  // 11 characters. The example has 22, so the suffix starts at index 11 and substr(1, 10) leaves
  // "sonarch.so".
  constexpr size_t kSuffix = sizeof ".tmp-AbC123" - 1;
  const size_t n = name.size();
  if (n > kSuffix + 1 && name[0] == '.' && name.compare(n - kSuffix, 5, ".tmp-") == 0) {
    bool random = true;
    for (size_t i = n - 6; i < n; ++i)
      random = random && isalnum(static_cast<unsigned char>(name[i]));
    if (random) name = name.substr(1, n - kSuffix - 1);
  }
  return name;
}

// The watched file that `fd` writes to, or "".
std::string WatchedFile(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink adds no terminating NUL, so the length has to come from `n`.
  const std::string file(path, static_cast<size_t>(n));
  if (file.compare(0, watched.size(), watched) != 0) return "";
  const std::string name = file.substr(watched.size());
  // A further '/' means the file lies in a subdirectory, which is not watched.
  return name.find('/') == std::string::npos ? WithoutTempSuffix(name) : "";
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
  if (!watched.empty()) {
    if (std::string file = WatchedFile(fd); !file.empty()) {
      // Recorded before the outcome is known, so `size` is what was asked for even when the answer
      // is 0.
      writes.push_back({file, size, KivoStub_Tick()});
      if (answerZero && ++zeroAnswers > kZeroAnswersBeforeAbort) {
        fprintf(stderr, "write_seam: %s keeps writing after write() answered 0\n", file.c_str());
        abort();
      }
      if (answerZero) return 0;
    }
  }
  // A raw system call, because calling write() here would re-enter this function.
  return syscall(SYS_write, fd, data, size);
}

extern "C" __attribute__((visibility("default"))) int fallocate(int fd, int mode, off_t offset,
                                                                off_t length) {
  if (fallocateError != 0 && !watched.empty() && !WatchedFile(fd).empty()) {
    errno = fallocateError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
}

void WatchWrites(const std::string& dir) {
  char real[PATH_MAX];
  // A directory that can't be resolved turns watching off.
  watched = !dir.empty() && realpath(dir.c_str(), real) != nullptr ? real : "";
  if (!watched.empty() && watched.back() != '/') watched += '/';
}

void AnswerZeroToWatchedWrites(bool zero) {
  answerZero = zero;
  zeroAnswers = 0;
}

void FailWatchedFallocate(int error) { fallocateError = error; }

std::vector<FileWrite> TakeWrites() {
  std::vector<FileWrite> taken;
  taken.swap(writes);
  return taken;
}
