// libsndfile keeps the text of the latest failure to open in memory that
// all its files share: every open, for reading or writing, holds this lock.
#pragma once

#include <mutex>

namespace hostbass {

inline std::mutex& SndfileOpenMutex() {
  static std::mutex mutex;
  return mutex;
}

} // namespace hostbass
