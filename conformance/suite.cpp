// The registry of cases and the runner that runs them and words their lines.
#include "suite.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace conformance {

namespace {

struct Entry {
  const char* topic;
  const char* name;
  CaseFn fn;
};

// Built on first use, so that registrations from any file's static
// initialisation find it.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

} // namespace

void Case::Check(bool ok, const char* what, ...) {
  char text[512];
  va_list args;
  va_start(args, what);
  vsnprintf(text, sizeof text, what, args);
  va_end(args);
  if (!seen_.empty()) seen_ += "; ";
  if (!ok) {
    ++failures_;
    seen_ += "FAILED ";
  }
  seen_ += text;
  ++checks_;
}

Registration::Registration(const char* topic, const char* name, CaseFn fn) {
  Registry().push_back({topic, name, fn});
}

Totals RunAll(LineFn line, void* user) {
  std::vector<Entry> entries = Registry();
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::string(a.topic) < std::string(b.topic);
  });
  Totals totals;
  for (const Entry& entry : entries) {
    Case c;
    entry.fn(c);
    // A case that checked nothing proved nothing.
    if (c.Checks() == 0) c.Check(false, "no check was made");
    std::string text = std::string(c.Passed() ? "PASS " : "FAIL ") + entry.topic + " " +
                       entry.name + ": saw " + c.Seen();
    if (!c.ChoiceText().empty()) text += "; host's choice: " + c.ChoiceText();
    ++totals.cases;
    if (!c.Passed()) ++totals.failed;
    line(text.c_str(), c.Passed(), user);
  }
  return totals;
}

} // namespace conformance
