// write() and fallocate() as the start-up tests see them: this program
// defines both itself and exports them, so that every library's calls of
// them through the PLT, fresh copies of libSonarch64.so included, come here.
// Each call goes on to the kernel, except that writes to files in the
// watched directory are recorded and can be made to answer 0, and their
// fallocate calls can be made to fail.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FileWrite {
  std::string file; // name in the watched directory, a temporary file's suffix removed
  size_t bytes;     // asked for
  size_t tick;      // from KivoStub_Tick
};

// Watches the files directly in `dir` from now on; "" watches none.
void WatchWrites(const std::string& dir);

// While true, every write to a watched file answers 0 and writes nothing.
void AnswerZeroToWatchedWrites(bool zero);

// While not 0, fallocate of a watched file fails with this errno value.
void FailWatchedFallocate(int error);

// The watched writes since the last call, in order.
std::vector<FileWrite> TakeWrites();
