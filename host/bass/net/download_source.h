// The encoded bytes of an internet stream for its decoder: a download that
// may still be arriving.
#pragma once

#include <memory>

#include "net/download.h"
#include "sources/byte_source.h"

namespace hostbass {

class DownloadSource : public ByteSource {
public:
  explicit DownloadSource(std::unique_ptr<Download> download);

  // Blocks until bytes arrive, the download ends or fails, or it times out.
  size_t Read(void* buffer, size_t size) override;
  // Anywhere within the length, once known; before that, within what has
  // arrived.
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return position_; }
  std::optional<uint64_t> Length() const override { return download_->Length(); }
  // What has arrived past the position; once the download has ended, Read
  // never blocks again.
  uint64_t Available() const override;

private:
  std::unique_ptr<Download> download_;
  uint64_t position_ = 0;
};

} // namespace hostbass
