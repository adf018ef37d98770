// Installing a file so that its path never shows a partly written copy.
#pragma once

#include <cstddef>

namespace sonarch {

// Makes the file at `path` hold exactly `size` bytes of `data`. A regular
// file of one link that already holds exactly these bytes is kept as it is,
// inode and modification time included, and nothing is written. Anything
// else at the path is replaced all at once: the bytes go to a new file
// beside it, which is renamed over `path` only when written in full and
// closed. On failure `path` is left as it was and no new file remains.
//
// Where the folder refuses new files (EACCES, EPERM, EROFS) but the file
// at `path` is a regular file of one link that can be written, that file is
// updated in place instead, which a failed write leaves part written, and
// `inPlaceReason` gets the errno value that refused the new file (0
// otherwise). Bytes that would take the file past
// the process's file size limit (RLIMIT_FSIZE) are not written at all:
// EFBIG.
// Answers 0, or the errno value of the step that failed.
int InstallFile(const char* path, const void* data, size_t size, int& inPlaceReason);

} // namespace sonarch
