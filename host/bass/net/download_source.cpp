#include "net/download_source.h"

#include <cstdint>

namespace hostbass {

DownloadSource::DownloadSource(std::unique_ptr<Download> download)
    : download_(std::move(download)) {}

size_t DownloadSource::Read(void* buffer, size_t size) {
  const size_t n = download_->ReadAt(position_, buffer, size);
  position_ += n;
  return n;
}

bool DownloadSource::Seek(uint64_t offset) {
  const std::optional<uint64_t> length = download_->Length();
  if (offset > (length ? *length : download_->Arrived())) return false;
  position_ = offset;
  return true;
}

uint64_t DownloadSource::Available() const {
  if (download_->Ended()) return UINT64_MAX;
  const uint64_t arrived = download_->Arrived();
  return arrived > position_ ? arrived - position_ : 0;
}

} // namespace hostbass
