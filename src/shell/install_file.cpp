#include "shell/install_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sonarch {

namespace {

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

} // namespace

int InstallFile(const char* path, const void* data, size_t size) {
  // mkstemp creates a file of a new name exclusively, so it never opens an
  // existing file or follows a symbolic link; being in the same directory,
  // the rename stays on one file system. (API 21 has no mkostemp, hence the
  // separate close-on-exec.)
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return errno;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp makes it 0600; give it a library file's usual mode. Storage
  // without modes refuses, and the file works as it is there.
  fchmod(fd, 0644);

  int error = WriteAll(fd, static_cast<const char*>(data), size);
  if (close(fd) != 0 && error == 0) error = errno;
  // Replaces whatever the path names, a symbolic link included, without
  // writing through it.
  if (error == 0 && rename(temp.c_str(), path) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  return error;
}

} // namespace sonarch
