// Encoded bytes that a decoder reads: a file, a block of memory or a
// download that is still arriving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace hostbass {

class ByteSource {
public:
  virtual ~ByteSource() = default;

  // Up to `size` bytes from the current position. May block while a download
  // is behind; 0 only at the end or after a failure.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Moves to an absolute offset; false when the source cannot go there.
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
  // The whole length in bytes, when it is known.
  virtual std::optional<uint64_t> Length() const = 0;
  // How many bytes from the current position Read hands out without
  // blocking; UINT64_MAX for a source that never blocks.
  virtual uint64_t Available() const = 0;
};

} // namespace hostbass
