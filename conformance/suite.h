// The conformance suite's cases: one per documented behaviour of BASS, each
// judged by what BASS answers or renders. The same mod runs against the host
// BASS under kivo-host and against the vendor's BASS in the game, so a case
// says only what BASS itself does, never how the host does it.
//
// A case ends with one of four verdicts:
//   PASS  every check of what BASS's documentation states held;
//   FAIL  one did not (the line names the check's file and line);
//   NOTE  the documentation leaves an answer open: the line gives what was
//         seen beside the host's answer, and never fails on a device;
//   SKIP  the device lacks what the case needs, with the reason.
#pragma once

#include <string>

#include "bass/bass.h"

namespace conformance {

// What one case saw. A case records every check it makes; it passes when
// none failed.
class Case {
public:
  // Records `what` (printf-style) as seen; fails the case unless `ok`. Called
  // through the Check macro below, which adds the caller's file and line.
  void CheckAt(const char* file, int line, bool ok, const char* what, ...)
      __attribute__((format(printf, 5, 6)));
  // An answer the documentation leaves open: records `question` with what
  // was seen (printf-style) and the host's answer beside it. The case is a
  // NOTE unless a check failed; a seen answer that differs from the host's
  // is marked so, and fails the run on the host alone.
  void Note(const char* question, const char* hostAnswer, const char* seen, ...)
      __attribute__((format(printf, 4, 5)));
  // The device lacks what the case needs: the case is a SKIP with `reason`,
  // whatever it checks after. Returns false, for `return c.Skip(...)` style
  // guards in cases that answer a bool.
  bool Skip(const char* reason);
  // The host is known to answer otherwise until it is mended: the line says
  // so, and a FAIL of this case does not fail the run on the host.
  void KnownHostDifference(const char* what) { known_ = what; }

  bool Failed() const { return failures_ > 0; }
  bool Skipped() const { return !skip_.empty(); }
  int Checks() const { return checks_; }
  int Notes() const { return notes_; }
  const std::string& Seen() const { return seen_; }
  const std::string& SkipReason() const { return skip_; }
  const std::string& KnownDifference() const { return known_; }

private:
  void Add(const std::string& text);

  int checks_ = 0;
  int failures_ = 0;
  int notes_ = 0;
  std::string seen_;
  std::string skip_;
  std::string known_;
};

// The case now running on the suite's thread, or null: for helpers such as
// Fixture that skip the case when the device lacks what they make.
Case* CurrentCase();

using CaseFn = void (*)(Case&);

// Registers a case at static initialisation; the runner orders them by topic.
struct Registration {
  Registration(const char* topic, const char* name, CaseFn fn);
};

// What the runner hands on: each case's line ("PASS topic name: saw ...")
// and whether it is an error line (a FAIL).
using LineFn = void (*)(const char* line, bool failed, void* user);

struct Totals {
  int cases = 0;
  int passed = 0;
  int failed = 0;
  int noted = 0;
  int skipped = 0;
};

// The line of a case that has run ("PASS topic name: saw ..."), counted in
// `totals`.
std::string Verdict(const char* topic, const char* name, const Case& c, Totals& totals);

// Runs the registered cases, topics in alphabetical order and each topic's
// cases in the order registered, and hands `line` one line per case. With
// `only` set ("topic" or "topic.name"), runs just those. Once `seconds` have
// passed, the cases left are SKIPs.
Totals RunAll(const char* only, double seconds, LineFn line, void* user);

} // namespace conformance

// c.Check(ok, "format", ...): a check with the file and line it stands on.
#define Check(...) CheckAt(__FILE__, __LINE__, __VA_ARGS__)

// CONFORMANCE_CASE(positions, relative_seek_adds_to_the_position) { c.Check(...); }
#define CONFORMANCE_CASE(topic, name)                                                              \
  static void topic##_##name(conformance::Case& c);                                                \
  static const conformance::Registration topic##_##name##_registration(#topic, #name,              \
                                                                       topic##_##name);            \
  static void topic##_##name(conformance::Case& c)
