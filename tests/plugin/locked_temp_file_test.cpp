// The locked temporary file against a clean-up that runs at the worst moment:
// between the file's creation and its lock. This program links the code in
// and defines flock itself, so that the clean-up can be run right there.
#include "shell/locked_temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fresh_library.h"

namespace {

const char* cleanUpBeforeLock = nullptr; // the path to clean up at the next blocking lock
int cleanUps = 0;
int lockError = 0; // what every flock answers, when set

} // namespace

extern "C" int flock(int fd, int operation) {
  if (cleanUpBeforeLock != nullptr && (operation & LOCK_NB) == 0) {
    const char* path = cleanUpBeforeLock;
    cleanUpBeforeLock = nullptr;
    sonarch::RemoveStaleTempFiles({path});
    ++cleanUps;
  }
  if (lockError != 0) {
    errno = lockError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}

namespace {

std::string NewDirectory() {
  mkdir(TEST_WORK_DIR, 0755);
  std::string dir = std::string(TEST_WORK_DIR) + "/locked-XXXXXX";
  return mkdtemp(dir.data()) != nullptr ? dir : "";
}

// Whether another open file description can lock `path` now.
bool Lockable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool got = fd >= 0 && syscall(SYS_flock, fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return got;
}

TEST(LockedTempFile, ACleanUpBetweenCreationAndLockCostsOnlyANewName) {
  const std::string dir = NewDirectory();
  ASSERT_NE(dir, "");
  const std::string path = dir + "/sonarch.so";
  cleanUpBeforeLock = path.c_str();
  std::string temp;
  const int fd = sonarch::CreateLockedTempFile(path.c_str(), temp);
  ASSERT_GE(fd, 0);

  EXPECT_EQ(cleanUps, 1);
  // The name answered is the file held, and it is held locked.
  struct stat held, named;
  ASSERT_EQ(fstat(fd, &held), 0);
  ASSERT_EQ(lstat(temp.c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino);
  EXPECT_EQ(held.st_nlink, 1u);
  EXPECT_EQ(held.st_mode & 0777, 0644u);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  const std::string name = temp.substr(dir.size() + 1);
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{name});
  // Hidden, marked, and six letters or digits.
  ASSERT_EQ(name.size(), sizeof ".sonarch.so.tmp-XXXXXX" - 1);
  EXPECT_EQ(name.substr(0, 16), ".sonarch.so.tmp-");
  for (char c : name.substr(16))
    EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << name;
  EXPECT_FALSE(Lockable(temp));
  sonarch::RemoveStaleTempFiles({path.c_str()});
  EXPECT_EQ(ListDirectory(dir).size(), 1u);

  // A second descriptor of the same open file keeps the lock over a close
  // of the first; with both closed the file is debris.
  const int kept = dup(fd);
  close(fd);
  EXPECT_FALSE(Lockable(temp));
  close(kept);
  sonarch::RemoveStaleTempFiles({path.c_str()});
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{});
}

// A game's umask takes no bits off: the file gets a library file's mode.
TEST(LockedTempFile, HasALibraryFilesModeWhateverTheUmask) {
  const std::string dir = NewDirectory();
  ASSERT_NE(dir, "");
  const std::string path = dir + "/sonarch.so";
  for (mode_t mask : {0022, 0077, 0777}) {
    const mode_t old = umask(mask);
    std::string temp;
    const int fd = sonarch::CreateLockedTempFile(path.c_str(), temp);
    umask(old);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << std::oct << mask;
    close(fd);
    unlink(temp.c_str());
  }
}

// Storage without locks: the file is still made, and no clean-up, which
// cannot lock it either, takes it away.
TEST(LockedTempFile, StorageWithoutLocksGetsTheFileUnlockedAndNoCleanUpRemovesIt) {
  const std::string dir = NewDirectory();
  ASSERT_NE(dir, "");
  const std::string path = dir + "/bass_ssl.so";
  for (int error : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
    lockError = error;
    std::string temp;
    const int fd = sonarch::CreateLockedTempFile(path.c_str(), temp);
    EXPECT_GE(fd, 0) << strerror(error);
    sonarch::RemoveStaleTempFiles({path.c_str()});
    EXPECT_EQ(access(temp.c_str(), F_OK), 0) << strerror(error);
    lockError = 0;
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
  }
  // Any other refusal of the lock fails the creation and leaves nothing.
  lockError = EIO;
  std::string temp;
  EXPECT_EQ(sonarch::CreateLockedTempFile(path.c_str(), temp), -1);
  EXPECT_EQ(errno, EIO);
  lockError = 0;
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{});
}

} // namespace
