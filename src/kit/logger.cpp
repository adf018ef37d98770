/*
 * Formats printf-style lines and hands them to the Android log. The printing methods all end in
 * PrintTagV, which alone formats and writes; a null tag on the way there selects the logger's own.
 * The variadic methods test enabled themselves as well, so a switched-off logger does not even
 * start on the arguments.
 */
#include "kit/logger.h"

#include <android/log.h>

#include <cstdio>

namespace {

constexpr const char* kDefaultTag = "Kivo Mod";
constexpr size_t kLineSize = 768;

} // namespace

// Logger befriends this struct, which gives the definition below access to the private constexpr
// constructor.
struct LoggerInstance {
  static constinit Logger instance;
};

constinit Logger LoggerInstance::instance{kDefaultTag, true};

extern "C" {
SONARCH_EXPORT constinit Logger* logger = &LoggerInstance::instance;
}

Logger::Logger() : tag(kDefaultTag), enabled(true) {}

// Reads the exported pointer at each call, so repointing `logger` changes the answer.
Logger* Logger::GetLogger() { return logger; }

void Logger::ToggleOutput(bool enable) { enabled = enable; }

void Logger::SetTag(const char* tag) { this->tag = tag; }

// Formatting uses up args: a caller that needs them again must va_copy first, and va_end stays
// with the caller.
void Logger::PrintTagV(eLogPrio prio, const char* tag, const char* fmt, va_list args) {
  if (!enabled) return;
  char line[kLineSize];
  // A format the C library cannot render leaves the buffer undefined.
  if (vsnprintf(line, sizeof line, fmt, args) < 0) line[0] = '\0';
  __android_log_write(prio, tag != nullptr ? tag : this->tag, line);
}

void Logger::PrintTag(eLogPrio prio, const char* tag, const char* fmt, ...) {
  if (!enabled) return;
  va_list args;
  va_start(args, fmt);
  PrintTagV(prio, tag, fmt, args);
  va_end(args);
}

void Logger::PrintV(eLogPrio prio, const char* fmt, va_list args) {
  PrintTagV(prio, nullptr, fmt, args);
}

void Logger::Print(eLogPrio prio, const char* fmt, ...) {
  if (!enabled) return;
  va_list args;
  va_start(args, fmt);
  PrintTagV(prio, nullptr, fmt, args);
  va_end(args);
}

void Logger::InfoV(const char* fmt, va_list args) { PrintTagV(LOGP_INFO, nullptr, fmt, args); }

void Logger::Info(const char* fmt, ...) {
  if (!enabled) return;
  va_list args;
  va_start(args, fmt);
  PrintTagV(LOGP_INFO, nullptr, fmt, args);
  va_end(args);
}

void Logger::ErrorV(const char* fmt, va_list args) { PrintTagV(LOGP_ERROR, nullptr, fmt, args); }

void Logger::Error(const char* fmt, ...) {
  if (!enabled) return;
  va_list args;
  va_start(args, fmt);
  PrintTagV(LOGP_ERROR, nullptr, fmt, args);
  va_end(args);
}
