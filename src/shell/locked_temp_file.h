// Temporary files for atomic replacement that an interrupted writer never
// leaves behind for good: each writer holds its file locked while it works,
// so the next start can tell debris from a file still being written.
#pragma once

#include <initializer_list>
#include <string>

namespace sonarch {

// A new file beside `path`, hidden and marked as ours beyond doubt: for
// "DIR/NAME", "DIR/.NAME.tmp-" and six letters or digits. It is created
// exclusively (no existing file opened, no symbolic link followed),
// close-on-exec, mode 0644, and held under an exclusive lock (flock) while
// any descriptor of its open file description stays open: a writer that
// checks close() before it renames keeps a dup of the descriptor until the
// rename is done. Its name goes to `tempPath`. -1 with errno set on failure.
int CreateLockedTempFile(const char* path, std::string& tempPath);

// Removes the regular files of exactly that form, for each of `paths`, that
// no process holds locked: what an install or save killed half way left
// behind. The paths share one directory, which is listed once.
void RemoveStaleTempFiles(std::initializer_list<const char*> paths);

} // namespace sonarch
