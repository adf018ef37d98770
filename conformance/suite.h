// The conformance suite's cases: one per documented behaviour of BASS, each
// judged by what BASS answers or renders. The same mod runs against the host
// BASS under kivo-host and against the vendor's BASS in the game, so a case
// says only what BASS itself does, never how the host does it.
#pragma once

#include <string>

#include "bass/bass.h"

namespace conformance {

// What one case saw. A case records every check it makes; it passes when
// none failed.
class Case {
public:
  // Records `what` (printf-style) as seen; fails the case unless `ok`.
  void Check(bool ok, const char* what, ...) __attribute__((format(printf, 3, 4)));
  // Names the host's choice where the facts leave something open; printed in
  // the case's line so that a device's differing answer stands out.
  void Choice(const char* what) { choice_ = what; }

  bool Passed() const { return failures_ == 0; }
  int Checks() const { return checks_; }
  const std::string& Seen() const { return seen_; }
  const std::string& ChoiceText() const { return choice_; }

private:
  int checks_ = 0;
  int failures_ = 0;
  std::string seen_;
  std::string choice_;
};

using CaseFn = void (*)(Case&);

// Registers a case at static initialisation; the runner orders them by topic.
struct Registration {
  Registration(const char* topic, const char* name, CaseFn fn);
};

// What the runner hands on for each case: its line ("PASS topic name: saw
// ...") and whether it passed.
using LineFn = void (*)(const char* line, bool passed, void* user);

struct Totals {
  int cases = 0;
  int failed = 0;
};

// Runs every registered case, topics in alphabetical order and each topic's
// cases in the order registered, and hands `line` one line per case.
Totals RunAll(LineFn line, void* user);

} // namespace conformance

// CONFORMANCE_CASE(positions, relative_seek_adds_to_the_position) { c.Check(...); }
#define CONFORMANCE_CASE(topic, name)                                                              \
  static void topic##_##name(conformance::Case& c);                                                \
  static const conformance::Registration topic##_##name##_registration(#topic, #name,              \
                                                                       topic##_##name);            \
  static void topic##_##name(conformance::Case& c)
