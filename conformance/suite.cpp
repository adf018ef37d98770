// The registry of cases and the runner that runs them and words their lines.
#include "suite.h"

#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

Case* current = nullptr;

// The source file as the tree names it ("cases/syncs.cpp"), whatever path
// the compiler was given.
const char* TreeName(const char* file) {
  const char* at = strstr(file, "conformance/");
  return at != nullptr ? at + strlen("conformance/") : file;
}

std::string Formatted(const char* format, va_list args) {
  char text[2048];
  vsnprintf(text, sizeof text, format, args);
  return text;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool Selected(const Entry& entry, const char* only) {
  if (only == nullptr || *only == '\0') return true;
  const std::string topic = entry.topic;
  return only == topic || only == topic + "." + entry.name;
}

} // namespace

void Case::Add(const std::string& text) {
  if (!seen_.empty()) seen_ += "; ";
  seen_ += text;
}

void Case::CheckAt(const char* file, int line, bool ok, const char* what, ...) {
  va_list args;
  va_start(args, what);
  std::string text = Formatted(what, args);
  va_end(args);
  ++checks_;
  if (!ok) {
    ++failures_;
    char where[160];
    snprintf(where, sizeof where, "FAILED at %s:%d: ", TreeName(file), line);
    text = where + text;
  }
  Add(text);
}

void Case::Note(const char* question, const char* hostAnswer, const char* seen, ...) {
  va_list args;
  va_start(args, seen);
  const std::string answer = Formatted(seen, args);
  va_end(args);
  ++notes_;
  std::string text = std::string(question) + ", left open: " + answer;
  if (answer == hostAnswer)
    text += ", as the host answers";
  else
    text += std::string(", not the host's answer (") + hostAnswer + ")";
  Add(text);
}

bool Case::Skip(const char* reason) {
  if (skip_.empty()) skip_ = reason;
  return false;
}

Case* CurrentCase() { return current; }

Registration::Registration(const char* topic, const char* name, CaseFn fn) {
  Registry().push_back({topic, name, fn});
}

Totals RunAll(const char* only, double seconds, LineFn line, void* user) {
  std::vector<Entry> entries = Registry();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return strcmp(a.topic, b.topic) < 0; });
  Totals totals;
  const double start = Now();
  for (const Entry& entry : entries) {
    if (!Selected(entry, only)) continue;
    Case c;
    if (Now() - start > seconds) {
      char reason[96];
      snprintf(reason, sizeof reason, "the run's time limit of %.0f s has passed", seconds);
      c.Skip(reason);
    } else {
      current = &c;
      entry.fn(c);
      current = nullptr;
      // A case that checked nothing proved nothing.
      if (c.Checks() == 0 && c.Notes() == 0 && !c.Skipped()) c.Check(false, "no check was made");
    }
    const std::string text = Verdict(entry.topic, entry.name, c, totals);
    line(text.c_str(), !c.Skipped() && c.Failed(), user);
  }
  return totals;
}

std::string Verdict(const char* topic, const char* name, const Case& c, Totals& totals) {
  const char* verdict = c.Skipped() ? "SKIP" : c.Failed() ? "FAIL" : c.Notes() ? "NOTE" : "PASS";
  std::string text = std::string(verdict) + " " + topic + " " + name;
  if (c.Skipped())
    text += ": " + c.SkipReason();
  else
    text += ": saw " + c.Seen();
  if (!c.KnownDifference().empty())
    text += "; a known difference of the host: " + c.KnownDifference();
  ++totals.cases;
  ++(c.Skipped()  ? totals.skipped
     : c.Failed() ? totals.failed
     : c.Notes()  ? totals.noted
                  : totals.passed);
  return text;
}

} // namespace conformance
