// What start-up costs: OnModPreLoad of a fresh copy of libSonarch64.so
// against a baseline that only writes the same two images into two files and
// loads the first with dlopen, as the plainest installer would. The baseline
// writes from the embedded arrays of a fresh library copy too, so both pay
// for faulting the images in from the library's file. Measured for a first
// start (empty directory) and a later one (the files of an earlier start in
// place); rounds of the two alternate. Prints medians and ratios.
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kivo_stub.h"

// The library's log lines end here rather than on the terminal.
extern "C" __attribute__((visibility("default"))) int __android_log_write(int, const char*,
                                                                          const char*) {
  return 1;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string NewDirectory(const char* label) {
  std::string dir = std::string(BENCH_WORK_DIR) + "/" + label + "-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    perror(dir.c_str());
    exit(1);
  }
  return dir;
}

// Loaded libraries stay mapped; only the names go.
void RemoveDirectory(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (entry->d_name[0] != '.') unlink((dir + "/" + entry->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

void WritePlain(const std::string& path, const void* bytes, size_t size) {
  FILE* f = fopen(path.c_str(), "wbe");
  if (f == nullptr) return;
  fwrite(bytes, 1, size, f);
  fclose(f);
}

// A new directory, holding what an earlier start left when `later`.
std::string StartDirectory(const char* label, bool later, const std::string& bass,
                           const std::string& ssl) {
  const std::string dir = NewDirectory(label);
  if (later) {
    WritePlain(dir + "/sonarch.so", bass.data(), bass.size());
    WritePlain(dir + "/bass_ssl.so", ssl.data(), ssl.size());
  }
  return dir;
}

// A fresh copy of the library, loaded, in `dir`.
void* LoadCopy(const std::string& dir, const std::string& library) {
  const std::string copy = dir + "/libSonarch64.so";
  std::ofstream(copy, std::ios::binary) << library;
  void* sonarch = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (sonarch == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    exit(1);
  }
  return sonarch;
}

double Baseline(bool later, const std::string& library, const std::string& bass,
                const std::string& ssl) {
  const std::string dir = StartDirectory("baseline", later, bass, ssl);
  void* sonarch = LoadCopy(dir, library);
  auto* bassData = static_cast<const unsigned char*>(dlsym(sonarch, "bassData"));
  auto* sslData = static_cast<const unsigned char*>(dlsym(sonarch, "bass_sslData"));
  const Clock::time_point start = Clock::now();
  WritePlain(dir + "/sonarch.so", bassData, bass.size());
  void* loaded = dlopen((dir + "/sonarch.so").c_str(), RTLD_NOW);
  WritePlain(dir + "/bass_ssl.so", sslData, ssl.size());
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (loaded == nullptr) {
    fprintf(stderr, "baseline: %s\n", dlerror());
    exit(1);
  }
  RemoveDirectory(dir);
  return us;
}

double StartUp(bool later, const std::string& library, const std::string& bass,
               const std::string& ssl) {
  const std::string dir = StartDirectory("startup", later, bass, ssl);
  auto preLoad = reinterpret_cast<void (*)()>(dlsym(LoadCopy(dir, library), "OnModPreLoad"));
  if (preLoad == nullptr) {
    fprintf(stderr, "startup: %s\n", dlerror());
    exit(1);
  }
  KivoStub_Reset();
  KivoStub_SetModDirectory(dir.c_str());
  const Clock::time_point start = Clock::now();
  preLoad();
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (KivoStub_CreatedCount() != 1) {
    fprintf(stderr, "startup: \"BASS\" was not published\n");
    exit(1);
  }
  RemoveDirectory(dir);
  return us;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 41;
  mkdir(BENCH_WORK_DIR, 0755);
  const std::string library = ReadFile(SONARCH_LIBRARY);
  const std::string bass = ReadFile(BASS_IMAGE);
  const std::string ssl = ReadFile(BASS_SSL_IMAGE);

  printf("images: %zu + %zu bytes, %d rounds\n", bass.size(), ssl.size(), rounds);
  for (bool later : {false, true}) {
    std::vector<double> baseline, startUp;
    for (int i = 0; i < rounds; ++i) {
      baseline.push_back(Baseline(later, library, bass, ssl));
      startUp.push_back(StartUp(later, library, bass, ssl));
    }
    const double b = Median(baseline), s = Median(startUp);
    printf("%s\n", later ? "later start, an earlier start's files in place:"
                         : "first start, empty directory:");
    printf("  baseline (write both, dlopen the first): median %.1f us\n", b);
    printf("  OnModPreLoad:                            median %.1f us\n", s);
    printf("  ratio OnModPreLoad / baseline: %.2f (goal <= 1.3)\n", s / b);
  }
  return 0;
}
