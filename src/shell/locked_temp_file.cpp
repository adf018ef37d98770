#include "shell/locked_temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sonarch {

namespace {

constexpr char kTemplate[] = ".XXXXXX";
constexpr size_t kSuffixLength = sizeof kTemplate - 1;
// A clean-up can win the race for a new file only once per stale file it
// finds; this bounds the retries all the same.
constexpr int kCreateAttempts = 16;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int LockExclusive(int fd, int flags) {
  int result;
  do {
    result = flock(fd, LOCK_EX | flags);
  } while (result != 0 && errno == EINTR);
  return result;
}

bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The characters mkstemp puts in place of the X's, in Bionic and glibc alike.
bool IsTempSuffix(const char* suffix) {
  if (suffix[0] != '.') return false;
  for (size_t i = 1; i < kSuffixLength; ++i) {
    const char c = suffix[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return suffix[kSuffixLength] == '\0';
}

// Unlinks `name` in `dir` when it is a regular file that nobody holds
// locked, and still the one that was locked.
void RemoveIfStale(int dir, const char* name) {
  // O_NONBLOCK: a FIFO of that name must not hang the start.
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held, named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LockExclusive(fd, LOCK_NB) == 0 &&
      fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
    unlinkat(dir, name, 0);
  close(fd);
}

} // namespace

int CreateLockedTempFile(const char* path, std::string& tempPath) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    tempPath = std::string(path) + kTemplate;
    const int fd = mkstemp(tempPath.data());
    if (fd < 0) return -1;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // mkstemp makes it 0600; give it a library file's usual mode. Storage
    // without modes refuses, and the file works as it is there.
    fchmod(fd, 0644);
    const bool locked = LockExclusive(fd, 0) == 0;
    // Storage that keeps no locks (a network file system without its lock
    // service, say) refuses every clean-up's lock too, so nothing removes
    // the file there: it is written unlocked rather than not at all.
    if (!locked && LocksUnsupported(errno)) return fd;
    struct stat held, named;
    if (!locked || fstat(fd, &held) != 0) {
      const int error = errno;
      unlink(tempPath.c_str());
      close(fd);
      errno = error;
      return -1;
    }
    // A clean-up may have taken the lock between mkstemp and flock and
    // removed the name: the file would then never be renamed into place.
    if (held.st_nlink > 0 && lstat(tempPath.c_str(), &named) == 0 && SameFile(held, named))
      return fd;
    close(fd);
  }
  errno = EAGAIN;
  return -1;
}

void RemoveStaleTempFiles(std::initializer_list<const char*> paths) {
  if (paths.size() == 0) return;
  const char* first = *paths.begin();
  const char* slash = strrchr(first, '/');
  const std::string dirPath = slash == nullptr ? std::string(".")
                              : slash == first ? std::string("/")
                                               : std::string(first, slash);
  const size_t dirLength = slash != nullptr ? static_cast<size_t>(slash + 1 - first) : 0;

  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    for (const char* path : paths) {
      const char* base = path + dirLength;
      const size_t baseLength = strlen(base);
      if (strncmp(entry->d_name, base, baseLength) == 0 &&
          IsTempSuffix(entry->d_name + baseLength)) {
        RemoveIfStale(dirfd(dir), entry->d_name);
        break;
      }
    }
  }
  closedir(dir);
}

} // namespace sonarch
