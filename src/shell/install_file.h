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
// Answers 0, or the errno value of the step that failed.
int InstallFile(const char* path, const void* data, size_t size);

} // namespace sonarch
