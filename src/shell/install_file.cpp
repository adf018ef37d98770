#include "shell/install_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/locked_temp_file.h"

namespace sonarch {

namespace {

constexpr size_t kCompareChunk = 64 * 1024;

// Whether the open file `fd`, of `size` bytes, holds exactly `data`.
bool SameBytes(int fd, const unsigned char* data, size_t size) {
  unsigned char buffer[kCompareChunk];
  while (size > 0) {
    const ssize_t got = read(fd, buffer, size < sizeof buffer ? size : sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || memcmp(buffer, data, static_cast<size_t>(got)) != 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Whether `path` names, without a symbolic link, a regular file of one
// link that holds exactly `data`. Another name for the same file could change
// it behind this one's back, so a second link counts as different.
bool HoldsExactly(const char* path, const unsigned char* data, size_t size) {
  // O_NONBLOCK: a FIFO at the path must not hang the start.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                    static_cast<size_t>(st.st_size) == size && SameBytes(fd, data, size);
  close(fd);
  return same;
}

// write() from pages of the library's mapping that are not mapped yet falls
// back to copying in small pieces; a read of each page first maps them all.
void TouchPages(const unsigned char* data, size_t size) {
  if (size == 0) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const volatile unsigned char* bytes = data;
  for (size_t i = 0; i < size; i += page)
    (void)bytes[i];
  (void)bytes[size - 1];
}

// Reserves the file's blocks before the write, which then need not allocate
// as it goes. Storage that cannot do this (vfat and FUSE answer EOPNOTSUPP,
// an old kernel ENOSYS, some file systems EINVAL) is written without it. Any
// other failure (ENOSPC, EDQUOT, EFBIG, EIO) is one the write would meet as
// well, so it ends the install before anything is written.
int Preallocate(int fd, size_t size) {
  int result;
  do {
    result = fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return 0;
  return errno;
}

int WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A broken FUSE or network file system can answer 0 for good; counting
    // it as progress would loop for ever.
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// A write past the process's file size limit raises SIGXFSZ, which ends the
// process unless the game chose otherwise; the game's signal handling is
// not this library's to change, so such a write is never started.
bool BeyondSizeLimit(size_t size) {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<rlim_t>(size) > limit.rlim_cur;
}

bool RefusesNewFiles(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Writes the bytes over the file at `path` where it is: for a folder that
// refuses new files. No truncation first: a process that has already
// mapped the same bytes from this file, after its own check, sees its pages
// rewritten with what they hold. Answers -1 when there is no regular file
// of one link to write at the path, the errno value of a failed step, or 0.
int UpdateInPlace(const char* path, const unsigned char* data, size_t size) {
  const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  int error = Preallocate(fd, size);
  if (error == 0) error = WriteAll(fd, data, size);
  if (error == 0 && static_cast<size_t>(st.st_size) > size &&
      ftruncate(fd, static_cast<off_t>(size)) != 0)
    error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

} // namespace

int InstallFile(const char* path, const void* data, size_t size, int& inPlaceReason) {
  inPlaceReason = 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (HoldsExactly(path, bytes, size)) return 0;
  if (BeyondSizeLimit(size)) return EFBIG;
  TouchPages(bytes, size);

  // Being in the same directory, the rename stays on one file system.
  std::string temp;
  const int fd = CreateLockedTempFile(path, temp);
  if (fd < 0) {
    const int error = errno;
    if (!RefusesNewFiles(error)) return error;
    const int inPlace = UpdateInPlace(path, bytes, size);
    if (inPlace < 0) return error;
    inPlaceReason = error;
    return inPlace;
  }
  // The lock belongs to the open file description. This second descriptor
  // holds it past the close that reports the write's errors, until the file
  // is renamed or removed, so no clean-up takes it in between.
  const int lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int error = lock < 0 ? errno : Preallocate(fd, size);
  if (error == 0) error = WriteAll(fd, bytes, size);
  if (close(fd) != 0 && error == 0) error = errno;
  // Replaces whatever the path names, a symbolic link included, without
  // writing through it.
  if (error == 0 && rename(temp.c_str(), path) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  if (lock >= 0) close(lock);
  return error;
}

} // namespace sonarch
