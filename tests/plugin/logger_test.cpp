/*
 * Drives Logger through its printf-style calls and compares the lines that reach the log with the
 * expected priority, tag and text. The parameterized test builds a Logger, empties the captured
 * log with TakeLog, runs the lambda of one case and takes the log again; the capture is shared by
 * the whole program, so it has to be drained first or older lines would count. The helpers whose
 * names start with Call turn ordinary arguments into a va_list for the methods that take one. A
 * last test looks at the logger that the library itself defines.
 */
#include "kit/logger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"

namespace {

// va_start names fmt, the last fixed parameter, so the list begins at the first value to format.
// The list belongs to this frame: PrintV has to be done with it before va_end runs. The other
// helpers follow the same pattern.
void CallPrintV(Logger& l, eLogPrio prio, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  l.PrintV(prio, fmt, args);
  va_end(args);
}

// The tag is a fixed parameter before fmt, so it is not part of the list and can be null, as one
// of the cases below passes it.
void CallPrintTagV(Logger& l, eLogPrio prio, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  l.PrintTagV(prio, tag, fmt, args);
  va_end(args);
}

void CallInfoV(Logger& l, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  l.InfoV(fmt, args);
  va_end(args);
}

void CallErrorV(Logger& l, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  l.ErrorV(fmt, args);
  va_end(args);
}

void CallWarnV(Logger& l, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  l.WarnV(fmt, args);
  va_end(args);
}

void CallDebugV(Logger& l, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  l.DebugV(fmt, args);
  va_end(args);
}

// A %s argument that points nowhere: formatting it would crash.
const char* const kUnreadable = reinterpret_cast<const char*>(16);

// Longer than the 767 characters that a line keeps, and long enough to cut both a 767 and a 768
// character text from it, one on either side of the limit.
const std::string kLong(1000, 'x');

struct LoggerCase {
  const char* name;
  std::function<void(Logger&)> act;
  // The lines in the order they were written, as priority number, tag and formatted text. An empty
  // list demands that nothing was logged.
  std::vector<LogLine> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of the raw bytes of the struct.
void PrintTo(const LoggerCase& c, std::ostream* os) { *os << c.name; }

class LoggerWrites : public testing::TestWithParam<LoggerCase> {};

TEST_P(LoggerWrites, WhatEachCallWrites) {
  Logger l; // tag "Kivo Mod", output on
  TakeLog();
  GetParam().act(l);
  EXPECT_EQ(TakeLog(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerWrites,
    testing::Values(LoggerCase{"BeforeSetTagTheTagIsKivoMod",
                               [](Logger& l) { l.Info("hello %d", 1); },
                               {{4, "Kivo Mod", "hello 1"}}},
                    LoggerCase{"SetTagThenInfo",
                               [](Logger& l) {
                                 l.SetTag("Sonarch");
                                 l.Info("Trying to initialize BASS...");
                               },
                               {{4, "Sonarch", "Trying to initialize BASS..."}}},
                    LoggerCase{"EveryWritingCall",
                               [](Logger& l) {
                                 // LOGP_WARN has to arrive as 5 and LOGP_DEBUG as 3, while Info
                                 // and Error carry their own 4 and 6. With a different text for
                                 // each call, a mixed-up priority shows in the line of the call
                                 // that caused it.
                                 l.Print(LOGP_WARN, "%s %d", "print", 5);
                                 CallPrintV(l, LOGP_DEBUG, "%s", "printv");
                                 l.Info("%s", "info");
                                 CallInfoV(l, "%s", "infov");
                                 l.Error("%s %u", "error", 6u);
                                 CallErrorV(l, "%s", "errorv");
                               },
                               {{5, "Kivo Mod", "print 5"},
                                {3, "Kivo Mod", "printv"},
                                {4, "Kivo Mod", "info"},
                                {4, "Kivo Mod", "infov"},
                                {6, "Kivo Mod", "error 6"},
                                {6, "Kivo Mod", "errorv"}}},
                    LoggerCase{"TheHeadersWarnAndDebug",
                               [](Logger& l) {
                                 l.Warn("%s %d", "warn", 5);
                                 CallWarnV(l, "%s", "warnv");
                                 l.Debug("%s %d", "debug", 3);
                                 CallDebugV(l, "%s", "debugv");
                               },
                               {{5, "Kivo Mod", "warn 5"},
                                {5, "Kivo Mod", "warnv"},
                                {3, "Kivo Mod", "debug 3"},
                                {3, "Kivo Mod", "debugv"}}},
                    LoggerCase{"PrintTagWritesUnderTheGivenTag",
                               [](Logger& l) {
                                 l.PrintTag(LOGP_WARN, "Other", "%s", "tagged");
                                 CallPrintTagV(l, LOGP_ERROR, "OtherV", "%s", "taggedv");
                               },
                               {{5, "Other", "tagged"}, {6, "OtherV", "taggedv"}}},
                    LoggerCase{"PrintTagWithoutATagUsesTheLoggersOwn",
                               [](Logger& l) {
                                 // The tag differs from the default one, so a fallback to "Kivo
                                 // Mod" instead of the logger's present tag would be noticed.
                                 l.SetTag("Own");
                                 l.PrintTag(LOGP_INFO, nullptr, "a");
                                 CallPrintTagV(l, LOGP_INFO, nullptr, "b");
                               },
                               {{4, "Own", "a"}, {4, "Own", "b"}}},
                    LoggerCase{"OffWritesNothingAndReadsNoArgument",
                               [](Logger& l) {
                                 // The flag has to be tested before the text is formatted. A call
                                 // that formatted first and dropped the line afterwards would read
                                 // address 16 and crash here instead of failing an expectation.
                                 l.ToggleOutput(false);
                                 l.Print(LOGP_ERROR, "%s", kUnreadable);
                                 CallPrintV(l, LOGP_ERROR, "%s", kUnreadable);
                                 l.PrintTag(LOGP_ERROR, "t", "%s", kUnreadable);
                                 CallPrintTagV(l, LOGP_ERROR, "t", "%s", kUnreadable);
                                 l.Info("%s", kUnreadable);
                                 CallInfoV(l, "%s", kUnreadable);
                                 l.Error("%s", kUnreadable);
                                 CallErrorV(l, "%s", kUnreadable);
                                 l.Warn("%s", kUnreadable);
                                 l.Debug("%s", kUnreadable);
                               },
                               {}},
                    LoggerCase{"OffThenOnAgain",
                               [](Logger& l) {
                                 // The first error is lost, not held back: after output is on
                                 // again the log has one line, not two.
                                 l.ToggleOutput(false);
                                 l.Error("code %d", 23);
                                 l.ToggleOutput(true);
                                 l.Error("code %d", 23);
                               },
                               {{6, "Kivo Mod", "code 23"}}},
                    LoggerCase{"ALongLineIsCutTo767Characters",
                               [](Logger& l) {
                                 // Lengths 1000, 767 and 768 all have to give 767 characters: the
                                 // first loses 233, the second is the longest that passes whole,
                                 // and the third loses just one.
                                 l.Info("%s", kLong.c_str());
                                 l.Info("%s", kLong.substr(0, 767).c_str());
                                 l.Info("%s", kLong.substr(0, 768).c_str());
                               },
                               {{4, "Kivo Mod", kLong.substr(0, 767)},
                                {4, "Kivo Mod", kLong.substr(0, 767)},
                                {4, "Kivo Mod", kLong.substr(0, 767)}}}),
    [](const testing::TestParamInfo<LoggerCase>& info) { return info.param.name; });

// The cases above work on local loggers, so this shared instance still has its starting values
// here. A test that changed its tag or switched it off would break these expectations, depending
// on the order of the tests.
TEST(Logger, TheLibrarysInstanceStartsAsAFreshLogger) {
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(Logger::GetLogger(), logger);
  EXPECT_STREQ(logger->tag, "Kivo Mod");
  EXPECT_TRUE(logger->enabled);
}

} // namespace
