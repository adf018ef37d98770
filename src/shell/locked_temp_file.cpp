#include "shell/locked_temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sonarch {

namespace {

constexpr char kMarker[] = ".tmp-";
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr size_t kRandomLength = 6;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kMode = 0644;
// A name taken by another file, or a clean-up that wins the race for a new
// file (once per stale file it finds), costs one attempt; this bounds them.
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

bool IsRandomCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the file name of `path` starts.
const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Whether `name` is ".BASE.tmp-" and six letters or digits.
bool IsTempName(const char* name, const char* base, size_t baseLength) {
  if (name[0] != '.' || strncmp(name + 1, base, baseLength) != 0) return false;
  name += 1 + baseLength;
  if (strncmp(name, kMarker, kMarkerLength) != 0) return false;
  name += kMarkerLength;
  for (size_t i = 0; i < kRandomLength; ++i) {
    if (!IsRandomCharacter(name[i])) return false;
  }
  return name[kRandomLength] == '\0';
}

// Only needs to differ between the writers of one directory, and mostly
// between attempts: a taken name costs one more attempt. The clock and the
// address of the stack, which differs between processes, need no system call.
uint64_t NameSeed(int attempt) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int local = 0;
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               reinterpret_cast<uintptr_t>(&local) ^
               (static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15u);
  // splitmix64's finaliser spreads every bit of the input over the output.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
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
  const char* base = BaseName(path);
  tempPath.assign(path, static_cast<size_t>(base - path));
  tempPath.append(".").append(base).append(kMarker);
  const size_t randomAt = tempPath.size();
  tempPath.append(kRandomLength, 'X');
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    uint64_t bits = NameSeed(attempt);
    for (size_t i = 0; i < kRandomLength; ++i, bits /= sizeof kAlphabet - 1)
      tempPath[randomAt + i] = kAlphabet[bits % (sizeof kAlphabet - 1)];
    const int fd =
        open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    const bool locked = LockExclusive(fd, 0) == 0;
    // Storage that keeps no locks (a network file system without its lock
    // service, say) refuses every clean-up's lock too, so nothing removes
    // the file there: it is written unlocked rather than not at all.
    const int lockError = locked ? 0 : errno;
    struct stat held;
    if ((!locked && !LocksUnsupported(lockError)) || fstat(fd, &held) != 0) {
      const int error = locked ? errno : lockError;
      unlink(tempPath.c_str());
      close(fd);
      errno = error;
      return -1;
    }
    // The process's umask may have taken bits off; give it a library file's
    // usual mode. Storage without modes refuses, and the file works as it
    // is there.
    if ((held.st_mode & 07777) != kMode) fchmod(fd, kMode);
    // A clean-up may have taken the lock between the creation and flock and
    // removed the name: the file would then never be renamed into place.
    // Only a clean-up holding the lock removes these names, so a name left
    // now stays this file's.
    if (held.st_nlink > 0) return fd;
    close(fd);
  }
  errno = EAGAIN;
  return -1;
}

void RemoveStaleTempFiles(std::initializer_list<const char*> paths) {
  if (paths.size() == 0) return;
  const char* first = *paths.begin();
  const char* firstBase = BaseName(first);
  const std::string dirPath = firstBase == first       ? std::string(".")
                              : firstBase == first + 1 ? std::string("/")
                                                       : std::string(first, firstBase - 1);

  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    // Ours are hidden; most names are not.
    if (entry->d_name[0] != '.') continue;
    for (const char* path : paths) {
      const char* base = BaseName(path);
      if (IsTempName(entry->d_name, base, strlen(base))) {
        RemoveIfStale(dirfd(dir), entry->d_name);
        break;
      }
    }
  }
  closedir(dir);
}

} // namespace sonarch
