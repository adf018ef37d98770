// The suite's fixture files, written into their folder at first use and
// removed after the run; their bytes come from fixture_files.cpp and the
// tree's test module. Small enough to write at every run.
#include "fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "module.h"

namespace conformance {

namespace {

std::string folder;
std::vector<std::string> written;

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

struct Maker {
  const char* name;
  std::string (*make)();
};

const Maker makers[] = {
    {kInfoWav, InfoWav},   {kTaggedMp3, TaggedMp3},   {kChainedOgg, ChainedOgg},
    {kNotAudio, NotAudio}, {kTinyModule, TestModule},
};

} // namespace

void SetFixtureFolder(const char* path) { folder = path; }

void RemoveFixtures() {
  for (const std::string& path : written)
    unlink(path.c_str());
  written.clear();
  rmdir(folder.c_str());
}

std::string Fixture(const char* name) {
  const std::string path = folder + "/" + name;
  for (const std::string& done : written)
    if (done == path) return path;
  for (const Maker& maker : makers) {
    if (strcmp(maker.name, name) != 0) continue;
    mkdir(folder.c_str(), 0755);
    if (!WriteFile(path, maker.make())) return "";
    written.push_back(path);
    return path;
  }
  return "";
}

} // namespace conformance
