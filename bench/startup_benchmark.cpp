// What start-up costs against the floors of any installer of embedded images:
// - at a first start, the cheapest plain install, which touches the embedded
//   pages of the freshly loaded library, then for each file does open,
//   fallocate, write and close (no temporary file, no rename), and then
//   dlopens the BASS file;
// - at a later start, the exact check, which reads each file that an earlier
//   start left and compares it with the embedded bytes (open, read in 64 KB
//   pieces, compare, close), and then dlopens the BASS file.
//
// Four kinds of run alternate, each in a fresh process that has just loaded
// the library and touched none of its embedded pages (the state OnModPreLoad
// starts from). The library's file is the same for all, written long before
// and cached, as a mod's file is at a game's start: the pages of a copy
// written just before each run cost floor and start-up alike several times
// more to fault in.
// - the install floor, in an empty directory;
// - OnModPreLoad at a first start, in an empty directory;
// - the check floor, and
// - OnModPreLoad at a later start, each in a directory that an earlier start
//   in another process left its files in.
// - the fair floors: each floor, then what any start must do beside it:
//   the 86 look-ups in the loaded BASS, the four settings and BASS_Init.
// Prints the medians and each start-up's ratio to its floors, both to the
// moment "BASS" is published (its log line), which is what the game and the
// other mods wait for, and to the return, which includes the clean-up of
// what killed starts left.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "kivo_stub.h"

// The library's log lines end here rather than on the terminal.
// When the line that follows the publication came.
std::chrono::steady_clock::time_point published;

extern "C" __attribute__((visibility("default"))) int __android_log_write(int, const char*,
                                                                          const char* text) {
  if (strcmp(text, "BASS initialized!") == 0) published = std::chrono::steady_clock::now();
  return 1;
}

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind {
  kInstallFloor,
  kFirstStart,
  kCheckFloor,
  kLaterStart,
  kFairInstallFloor,
  kFairCheckFloor
};
constexpr int kKinds = 6;

const char* const kBassNames[] = {
#define BASS_FUNCTION(R, name, params, args) "BASS_" #name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) "BASS_" #name,
#include "bass/bass_functions.def"
};

[[noreturn]] void Fail(const char* what, const char* why) {
  fprintf(stderr, "startup_benchmark: %s: %s\n", what, why);
  exit(1);
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loaded libraries stay mapped in their processes; only the names go.
void RemoveDirectory(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (entry->d_name[0] != '.') unlink((dir + "/" + entry->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

void* LoadLibrary() {
  void* sonarch = dlopen(SONARCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (sonarch == nullptr) Fail("dlopen", dlerror());
  return sonarch;
}

void TouchPages(const unsigned char* data, size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const volatile unsigned char* bytes = data;
  for (size_t i = 0; i < size; i += page)
    (void)bytes[i];
  (void)bytes[size - 1];
}

void WritePlain(const std::string& path, const unsigned char* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path.c_str(), "cannot create");
  fallocate(fd, 0, 0, static_cast<off_t>(size));
  if (write(fd, data, size) != static_cast<ssize_t>(size)) Fail(path.c_str(), "short write");
  close(fd);
}

// The install floor, from the library as loaded, into `dir`.
void InstallFloor(const std::string& dir, void* sonarch, size_t bassSize, size_t sslSize) {
  auto* bass = static_cast<const unsigned char*>(dlsym(sonarch, "bassData"));
  auto* ssl = static_cast<const unsigned char*>(dlsym(sonarch, "bass_sslData"));
  TouchPages(bass, bassSize);
  TouchPages(ssl, sslSize);
  WritePlain(dir + "/sonarch.so", bass, bassSize);
  WritePlain(dir + "/bass_ssl.so", ssl, sslSize);
  if (dlopen((dir + "/sonarch.so").c_str(), RTLD_NOW) == nullptr) Fail("floor", dlerror());
}

// What every start does once BASS is loaded: look up its functions, make
// the four settings and start it, as OnModPreLoad does.
void StartBass(const std::string& dir) {
  void* bass = dlopen((dir + "/sonarch.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  void* found[std::size(kBassNames)];
  for (size_t i = 0; i < std::size(kBassNames); ++i)
    found[i] = dlsym(bass, kBassNames[i]);
  auto setConfigPtr =
      reinterpret_cast<BOOL (*)(DWORD, const void*)>(dlsym(bass, "BASS_SetConfigPtr"));
  auto setConfig = reinterpret_cast<BOOL (*)(DWORD, DWORD)>(dlsym(bass, "BASS_SetConfig"));
  auto init = reinterpret_cast<BOOL (*)(int, DWORD, DWORD, void*, void*)>(dlsym(bass, "BASS_Init"));
  if (setConfigPtr == nullptr || setConfig == nullptr || init == nullptr || found[0] == nullptr)
    Fail("fair floor", "BASS lacks its functions");
  const std::string ssl = dir + "/bass_ssl.so";
  setConfigPtr(BASS_CONFIG_NET_AGENT, "BASS/Kivo_Mod/1.1.0.0");
  setConfigPtr(BASS_CONFIG_LIBSSL, ssl.c_str());
  setConfig(BASS_CONFIG_NET_PLAYLIST, 1);
  setConfig(BASS_CONFIG_NET_TIMEOUT, 10000);
  if (!init(-1, 44100, 0, nullptr, nullptr)) Fail("fair floor", "BASS_Init failed");
}

bool SameAsFile(const std::string& path, const unsigned char* data, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char buffer[64 * 1024];
  size_t done = 0;
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    const size_t n = static_cast<size_t>(got);
    if (done + n > size || memcmp(buffer, data + done, n) != 0) break;
    done += n;
  }
  close(fd);
  return got == 0 && done == size;
}

// The check floor, from the library as loaded, on the files in `dir`.
void CheckFloor(const std::string& dir, void* sonarch, size_t bassSize, size_t sslSize) {
  auto* bass = static_cast<const unsigned char*>(dlsym(sonarch, "bassData"));
  auto* ssl = static_cast<const unsigned char*>(dlsym(sonarch, "bass_sslData"));
  if (!SameAsFile(dir + "/sonarch.so", bass, bassSize) ||
      !SameAsFile(dir + "/bass_ssl.so", ssl, sslSize))
    Fail("check floor", "the files differ from the images");
  if (dlopen((dir + "/sonarch.so").c_str(), RTLD_NOW) == nullptr) Fail("floor", dlerror());
}

void PreLoad(const std::string& dir, void* sonarch) {
  auto preLoad = reinterpret_cast<void (*)()>(dlsym(sonarch, "OnModPreLoad"));
  if (preLoad == nullptr) Fail("OnModPreLoad", dlerror());
  KivoStub_Reset();
  KivoStub_SetModDirectory(dir.c_str());
  preLoad();
}

struct Times {
  double published, returned; // microseconds; the same for a floor
};

// Runs `kind` in a new process on `dir`.
Times RunFresh(Kind kind, const std::string& dir, size_t bassSize, size_t sslSize) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) Fail("pipe", "failed");
  const pid_t child = fork();
  if (child < 0) Fail("fork", "failed");
  if (child == 0) {
    void* sonarch = LoadLibrary();
    const Clock::time_point start = Clock::now();
    const bool floor = kind != Kind::kFirstStart && kind != Kind::kLaterStart;
    if (kind == Kind::kInstallFloor || kind == Kind::kFairInstallFloor)
      InstallFloor(dir, sonarch, bassSize, sslSize);
    else if (kind == Kind::kCheckFloor || kind == Kind::kFairCheckFloor)
      CheckFloor(dir, sonarch, bassSize, sslSize);
    else
      PreLoad(dir, sonarch);
    if (kind == Kind::kFairInstallFloor || kind == Kind::kFairCheckFloor) StartBass(dir);
    const Clock::time_point end = Clock::now();
    if (!floor && KivoStub_CreatedCount() != 1) Fail("OnModPreLoad", "\"BASS\" was not published");
    const Times times{
        std::chrono::duration<double, std::micro>((floor ? end : published) - start).count(),
        std::chrono::duration<double, std::micro>(end - start).count()};
    if (write(pipeFds[1], &times, sizeof times) != sizeof times) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  Times us{-1, -1};
  const bool got = read(pipeFds[0], &us, sizeof us) == sizeof us;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("run", "the child failed");
  return us;
}

Times Measure(Kind kind, size_t bassSize, size_t sslSize) {
  std::string dir = std::string(BENCH_WORK_DIR) + "/run-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) Fail(dir.c_str(), "cannot create");
  if (kind == Kind::kLaterStart || kind == Kind::kCheckFloor || kind == Kind::kFairCheckFloor)
    RunFresh(Kind::kFirstStart, dir, bassSize, sslSize);
  const Times us = RunFresh(kind, dir, bassSize, sslSize);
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
  const size_t bassSize = ReadFile(BASS_IMAGE).size();
  const size_t sslSize = ReadFile(BASS_SSL_IMAGE).size();

  // Each round runs the kinds in turn, from a different one each time, so
  // that none always follows the same other's writes.
  const Kind kinds[] = {Kind::kInstallFloor, Kind::kFirstStart,       Kind::kCheckFloor,
                        Kind::kLaterStart,   Kind::kFairInstallFloor, Kind::kFairCheckFloor};
  std::vector<double> published[kKinds], returned[kKinds];
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < kKinds; ++k) {
      const int kind = (i + k) % kKinds;
      const Times t = Measure(kinds[kind], bassSize, sslSize);
      published[kind].push_back(t.published);
      returned[kind].push_back(t.returned);
    }
  }
  const double installFloor = Median(returned[0]), checkFloor = Median(returned[2]);
  const double fairInstall = Median(returned[4]), fairCheck = Median(returned[5]);
  const double first = Median(published[1]), firstAll = Median(returned[1]);
  const double later = Median(published[3]), laterAll = Median(returned[3]);
  printf("images: %zu + %zu bytes, %d rounds, medians of fresh processes\n", bassSize, sslSize,
         rounds);
  printf("  install floor (touch, open/fallocate/write/close each, dlopen): %8.1f us\n",
         installFloor);
  printf("  check floor (open/read/compare/close each, dlopen):            %8.1f us\n", checkFloor);
  printf("  fair floors (each floor, then 86 look-ups, 4 settings, Init):  %8.1f us install, "
         "%.1f us check\n",
         fairInstall, fairCheck);
  printf("  OnModPreLoad, first start (empty directory):   published %8.1f us, returned %8.1f us\n",
         first, firstAll);
  printf("  OnModPreLoad, later start (an earlier start's files):\n"
         "                                                 published %8.1f us, returned %8.1f us\n",
         later, laterAll);
  printf("  first start / install floor: %.2f published, %.2f returned; / its fair floor: %.2f "
         "published (goal <= 1.1), %.2f returned\n",
         first / installFloor, firstAll / installFloor, first / fairInstall,
         firstAll / fairInstall);
  printf("  later start / check floor:   %.2f published, %.2f returned; / its fair floor: %.2f "
         "published (goal <= 1.1), %.2f returned\n",
         later / checkFloor, laterAll / checkFloor, later / fairCheck, laterAll / fairCheck);
  return 0;
}
