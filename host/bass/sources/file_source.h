// Byte sources that never block: a range of a local file and a block of the
// caller's memory.
#pragma once

#include <memory>

#include "sources/byte_source.h"

namespace hostbass {

// `length` 0 means up to the end of the file. Null, with errno set, when the
// file cannot be opened or the range lies past its end.
std::unique_ptr<ByteSource> OpenFileSource(const char* path, uint64_t offset, uint64_t length);

// The bytes stay the caller's and must outlive the source, as in BASS.
std::unique_ptr<ByteSource> MemorySource(const void* data, uint64_t length);

} // namespace hostbass
