// The suite's fixture files, written into their folder at first use and
// removed after the run; their bytes come from fixture_files.cpp and the
// tree's test module. Small enough to write at every run.
#include "fixtures.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "module.h"
#include "suite.h"

namespace conformance {

namespace {

std::string folder;
std::vector<std::string> written;

struct Maker {
  const char* name;
  std::string (*make)();
};

const Maker makers[] = {
    {kInfoWav, InfoWav},       {kWideNameWav, InfoWav}, {kTaggedMp3, TaggedMp3},
    {kChainedOgg, ChainedOgg}, {kNotAudio, NotAudio},   {kTinyModule, TestModule},
};

// A new regular file of our own at `path`: never a FIFO, a link or a file
// that was there before. Recorded before a byte is written, so that it is
// removed whatever the write does.
bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  written.push_back(path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size();
}

void Unlink(const std::string& path) {
  struct stat st {};
  // Only what a run writes: a regular file, never what a player put there.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

} // namespace

void SetFixtureFolder(const char* path) {
  folder = path;
  // A run that was killed leaves its fixtures: they are ours, by name.
  for (const Maker& maker : makers)
    Unlink(folder + "/" + maker.name);
  Unlink(folder + "/" + kLocalPlaylist);
}

void RemoveFixtures() {
  for (const std::string& path : written)
    Unlink(path);
  written.clear();
  rmdir(folder.c_str());
}

std::string FixtureOf(const char* name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  for (size_t i = 0; i < written.size(); ++i)
    if (written[i] == path) {
      Unlink(path);
      written.erase(written.begin() + static_cast<long>(i));
      break;
    }
  mkdir(folder.c_str(), 0755);
  if (WriteFile(path, bytes)) return path;
  if (!written.empty() && written.back() == path) {
    Unlink(path);
    written.pop_back();
  }
  if (Case* c = CurrentCase()) c->Skip("the mod's folder takes no new file");
  return "";
}

std::string Fixture(const char* name) {
  const std::string path = folder + "/" + name;
  for (const std::string& done : written)
    if (done == path) return path;
  for (const Maker& maker : makers) {
    if (strcmp(maker.name, name) != 0) continue;
    mkdir(folder.c_str(), 0755);
    if (WriteFile(path, maker.make())) return path;
    if (!written.empty() && written.back() == path) {
      Unlink(path);
      written.pop_back();
    }
    if (Case* c = CurrentCase()) c->Skip("the mod's folder takes no new file");
    return "";
  }
  return "";
}

} // namespace conformance
