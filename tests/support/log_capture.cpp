/*
 * Takes over the process's log writes: each line joins one shared list, then goes to an observer
 * if one is set, until a test empties the list.
 */
#include "log_capture.h"

namespace {

std::vector<LogLine> lines;
void (*observer)(const LogLine&) = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) int
__android_log_write(int priority, const char* tag, const char* text) {
  lines.push_back({priority, tag != nullptr ? tag : "(null)", text != nullptr ? text : "(null)"});
  if (observer != nullptr) observer(lines.back());
  return 1;
}

void PrintTo(const LogLine& line, std::ostream* os) {
  *os << line.priority << ' ' << line.tag << ": \"" << line.text << '"';
}

std::vector<LogLine> TakeLog() {
  std::vector<LogLine> taken;
  // Swapping leaves `lines` empty, so no line is returned twice.
  taken.swap(lines);
  return taken;
}

void ObserveLog(void (*observe)(const LogLine&)) { observer = observe; }
