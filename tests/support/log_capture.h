// The Android log as the tests see it: this program defines
// __android_log_write itself, so every library in the process, fresh copies
// of libSonarch64.so included, writes its lines here instead of to liblog.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct LogLine {
  int priority;
  std::string tag;
  std::string text;

  bool operator==(const LogLine&) const = default;
};

void PrintTo(const LogLine& line, std::ostream* os);

// The lines written since the last call, in order.
std::vector<LogLine> TakeLog();

// Called with each line as it is written, from now on; null (the default)
// calls nothing.
void ObserveLog(void (*observer)(const LogLine& line));
