// What the "BASS" interface adds to a BASS call: ChannelGetPosition through
// the interface object, through its exported entry, and as a plain call into
// another library, all reaching the same function. Prints the ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bass/bass_interface.h"

extern "C" QWORD BenchChannelGetPosition(DWORD handle, DWORD mode);

namespace {

struct Bridge {
  BASS* object;
  BASS_ChannelGetPosition_t* entry;
};

// libSonarch64.so as another mod meets it, its entry pointing at the plain
// function.
const Bridge& TheBridge() {
  static const Bridge bridge = [] {
    void* library = dlopen(SONARCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      exit(1);
    }
    Bridge b{*static_cast<BASS**>(dlsym(library, "bass")),
             static_cast<BASS_ChannelGetPosition_t*>(dlsym(library, "BASS_ChannelGetPosition"))};
    *b.entry = &BenchChannelGetPosition;
    return b;
  }();
  return bridge;
}

void ThroughInterface(benchmark::State& state) {
  BASS* bass = TheBridge().object;
  for (auto _ : state)
    benchmark::DoNotOptimize(bass->ChannelGetPosition(1, 0));
}
BENCHMARK(ThroughInterface);

void ThroughEntry(benchmark::State& state) {
  BASS_ChannelGetPosition_t* entry = TheBridge().entry;
  for (auto _ : state)
    benchmark::DoNotOptimize((*entry)(1, 0));
}
BENCHMARK(ThroughEntry);

void PlainCall(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(BenchChannelGetPosition(1, 0));
}
BENCHMARK(PlainCall);

// The console's report, keeping each benchmark's time per call: the median
// when repeated, else the one run.
class Figures : public benchmark::ConsoleReporter {
public:
  Figures() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred &&
          (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
        timeOf[run.run_name.function_name] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> timeOf;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Figures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  benchmark::Shutdown();
  const auto& t = figures.timeOf;
  if (t.count("ThroughInterface") && t.count("ThroughEntry") && t.count("PlainCall")) {
    printf("interface / entry: %.2f\n", t.at("ThroughInterface") / t.at("ThroughEntry"));
    printf("interface / plain call: %.2f\n", t.at("ThroughInterface") / t.at("PlainCall"));
  }
  return 0;
}
