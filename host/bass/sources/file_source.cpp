#include "sources/file_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hostbass {
namespace {

// Bytes of a known length that are all there: reads never block.
class WholeSource : public ByteSource {
public:
  explicit WholeSource(uint64_t length) : length_(length) {}

  bool Seek(uint64_t offset) override {
    if (offset > length_) return false;
    pos_ = offset;
    return true;
  }
  uint64_t Tell() const override { return pos_; }
  std::optional<uint64_t> Length() const override { return length_; }
  uint64_t Available() const override { return UINT64_MAX; }

protected:
  // How many of `size` bytes are left from the current position.
  size_t Left(size_t size) const {
    return static_cast<size_t>(std::min<uint64_t>(size, length_ - pos_));
  }

  uint64_t length_;
  uint64_t pos_ = 0;
};

class FileSource final : public WholeSource {
public:
  FileSource(int fd, uint64_t base, uint64_t length) : WholeSource(length), fd_(fd), base_(base) {}
  ~FileSource() override {
    if (map_ != nullptr) munmap(map_, mapLength_);
    close(fd_);
  }

  size_t Read(void* buffer, size_t size) override {
    if (pos_ >= length_) return 0;
    ssize_t got;
    do {
      got = pread(fd_, buffer, Left(size), static_cast<off_t>(base_ + pos_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    pos_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }

  // Mapped from the page the range begins in, when first asked.
  const unsigned char* Map() override {
    if (map_ == nullptr && length_ > 0) {
      const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
      const uint64_t start = base_ / page * page;
      void* map = mmap(nullptr, base_ - start + length_, PROT_READ, MAP_PRIVATE, fd_,
                       static_cast<off_t>(start));
      if (map == MAP_FAILED) return nullptr;
      map_ = map;
      mapLength_ = base_ - start + length_;
    }
    return map_ == nullptr ? nullptr
                           : static_cast<const unsigned char*>(map_) + (mapLength_ - length_);
  }

private:
  int fd_;
  uint64_t base_;
  void* map_ = nullptr;
  size_t mapLength_ = 0;
};

class BlockSource final : public WholeSource {
public:
  BlockSource(const void* data, uint64_t length)
      : WholeSource(length), data_(static_cast<const unsigned char*>(data)) {}

  size_t Read(void* buffer, size_t size) override {
    const size_t n = Left(size);
    memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  const unsigned char* Map() override { return data_; }

private:
  const unsigned char* data_;
};

} // namespace

std::unique_ptr<ByteSource> OpenFileSource(const char* path, uint64_t offset, uint64_t length) {
  // O_NONBLOCK: a FIFO, which is refused below, must not block the open.
  // Reads of a regular file do not heed it.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset > uint64_t(st.st_size)) {
    close(fd);
    return nullptr;
  }
  uint64_t rest = uint64_t(st.st_size) - offset;
  return std::make_unique<FileSource>(fd, offset, length == 0 ? rest : std::min(length, rest));
}

std::unique_ptr<ByteSource> MemorySource(const void* data, uint64_t length) {
  return std::make_unique<BlockSource>(data, length);
}

} // namespace hostbass
