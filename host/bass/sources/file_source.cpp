#include "sources/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hostbass {
namespace {

class FileSource final : public ByteSource {
public:
  FileSource(int fd, uint64_t base, uint64_t length) : fd_(fd), base_(base), length_(length) {}
  ~FileSource() override { close(fd_); }

  size_t Read(void* buffer, size_t size) override {
    if (pos_ >= length_) return 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, length_ - pos_));
    ssize_t got;
    do {
      got = pread(fd_, buffer, want, static_cast<off_t>(base_ + pos_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    pos_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }
  bool Seek(uint64_t offset) override {
    if (offset > length_) return false;
    pos_ = offset;
    return true;
  }
  uint64_t Tell() const override { return pos_; }
  std::optional<uint64_t> Length() const override { return length_; }
  uint64_t Available() const override { return UINT64_MAX; }

private:
  int fd_;
  uint64_t base_;
  uint64_t length_;
  uint64_t pos_ = 0;
};

class BlockSource final : public ByteSource {
public:
  BlockSource(const void* data, uint64_t length)
      : data_(static_cast<const unsigned char*>(data)), length_(length) {}

  size_t Read(void* buffer, size_t size) override {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, length_ - pos_));
    memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  bool Seek(uint64_t offset) override {
    if (offset > length_) return false;
    pos_ = offset;
    return true;
  }
  uint64_t Tell() const override { return pos_; }
  std::optional<uint64_t> Length() const override { return length_; }
  uint64_t Available() const override { return UINT64_MAX; }

private:
  const unsigned char* data_;
  uint64_t length_;
  uint64_t pos_ = 0;
};

} // namespace

std::unique_ptr<ByteSource> OpenFileSource(const char* path, uint64_t offset, uint64_t length) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset > uint64_t(st.st_size)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  uint64_t rest = uint64_t(st.st_size) - offset;
  return std::make_unique<FileSource>(fd, offset, length == 0 ? rest : std::min(length, rest));
}

std::unique_ptr<ByteSource> MemorySource(const void* data, uint64_t length) {
  return std::make_unique<BlockSource>(data, length);
}

} // namespace hostbass
