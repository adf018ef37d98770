// Loading and saving a configuration of many keys through the stand-in
// loader's service, beside only reading the same file with one plain read()
// into a buffer of its size: the time per key must not grow with the number
// of keys, and a load should cost at most 15 such reads at 1,000,000 keys.
//   config_benchmark [RUNS]   fresh processes, the sizes alternating; medians
//   config_benchmark once N   one process: one read, load and save of N keys
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kivo/kivo.h"
#include "kivo_stub.h"

extern "C" void* GetInterface(const char* name);

namespace {

constexpr int kKeys[] = {10000, 100000, 1000000};
constexpr int kSizes = sizeof kKeys / sizeof kKeys[0];
constexpr int kKeysPerSection = 1000;

std::string FileName(int keys) { return "keys_" + std::to_string(keys); }

std::string PathOf(const std::string& name) {
  return std::string(BENCH_WORK_DIR) + "/" + name + ".ini";
}

void WriteConfiguration(int keys) {
  std::ofstream out(PathOf(FileName(keys)), std::ios::binary);
  for (int i = 0; i < keys; ++i) {
    if (i % kKeysPerSection == 0) out << "\n[Section " << i / kKeysPerSection << "]\n";
    out << "key " << i << " = value of key " << i << "\n";
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Prints "READ LOAD SAVE" in seconds.
int Once(int keys) {
  KivoStub_SetConfigDirectory(BENCH_WORK_DIR);
  auto* service = static_cast<KivoConfig*>(GetInterface("KivoConfig"));
  const std::string name = FileName(keys);

  // The floor: the file's bytes in memory, nothing else.
  auto start = std::chrono::steady_clock::now();
  const int fd = open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  for (ssize_t n;
       got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
    got += static_cast<size_t>(n);
  close(fd);
  double read = Seconds(start);

  void* store = service->CreateStore();
  start = std::chrono::steady_clock::now();
  bool loaded = service->LoadStore(store, name.c_str());
  double load = Seconds(start);

  start = std::chrono::steady_clock::now();
  bool saved = service->SaveStore(store, ("saved_" + name).c_str());
  double save = Seconds(start);

  if (!loaded || !saved || got != bytes.size()) return 1;
  printf("%.6f %.6f %.6f\n", read, load, save);
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "once") == 0) return Once(atoi(argv[2]));
  const int runs = argc > 1 ? atoi(argv[1]) : 7;
  mkdir(BENCH_WORK_DIR, 0755);
  for (int keys : kKeys)
    WriteConfiguration(keys);

  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';

  std::vector<double> read[kSizes], load[kSizes], save[kSizes];
  for (int run = 0; run < runs; ++run) {
    for (int size = 0; size < kSizes; ++size) {
      std::string command = std::string(self) + " once " + std::to_string(kKeys[size]);
      FILE* child = popen(command.c_str(), "r");
      double r, l, s;
      if (child == nullptr || fscanf(child, "%lf %lf %lf", &r, &l, &s) != 3 || pclose(child) != 0) {
        fprintf(stderr, "config_benchmark: a run failed\n");
        return 1;
      }
      read[size].push_back(r);
      load[size].push_back(l);
      save[size].push_back(s);
    }
  }

  printf("medians of %d fresh processes each, %d keys to a section\n", runs, kKeysPerSection);
  printf("%8s %10s %10s %10s %10s %12s %12s\n", "keys", "file", "read ms", "load ms", "save ms",
         "load ns/key", "load / read");
  double perKey[kSizes];
  for (int size = 0; size < kSizes; ++size) {
    struct stat st {};
    stat(PathOf(FileName(kKeys[size])).c_str(), &st);
    const double r = Median(read[size]), l = Median(load[size]);
    perKey[size] = l * 1e9 / kKeys[size];
    printf("%8d %9lldK %10.2f %10.2f %10.2f %12.0f %12.1f\n", kKeys[size],
           static_cast<long long>(st.st_size / 1024), r * 1e3, l * 1e3, Median(save[size]) * 1e3,
           perKey[size], l / r);
  }
  const double lowest = *std::min_element(perKey, perKey + kSizes);
  const double highest = *std::max_element(perKey, perKey + kSizes);
  const double mid = (lowest + highest) / 2;
  printf("load per key from %d to %d keys: within +-%.0f %% of %.0f ns (goal +-25 %%); "
         "load / read at %d keys: %.1f (goal <= 15)\n",
         kKeys[0], kKeys[kSizes - 1], (highest - mid) / mid * 100, mid, kKeys[kSizes - 1],
         Median(load[kSizes - 1]) / Median(read[kSizes - 1]));
  return 0;
}
