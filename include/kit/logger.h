// A logger on the Android system log: printf-style lines under one tag.
// The library's own instance is `logger`; mods may build their own.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "kit/export.h"
#include "kit/log_prio.h"

class SONARCH_EXPORT Logger {
public:
  // Tag "Kivo Mod", output on.
  Logger();

  // The library's own instance.
  static Logger* GetLogger();

  void ToggleOutput(bool enable);
  // Keeps the pointer, not a copy: the text must outlive the logger's use.
  void SetTag(const char* tag);

  // Each formats into a 768-byte buffer on the stack (a longer line is cut
  // to 767 characters) and writes it; nothing at all while output is off.
  void Print(eLogPrio prio, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void PrintV(eLogPrio prio, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
  // Under `tag`, or under the logger's own tag when `tag` is null.
  void PrintTag(eLogPrio prio, const char* tag, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));
  void PrintTagV(eLogPrio prio, const char* tag, const char* fmt, va_list args)
      __attribute__((format(printf, 4, 0)));
  void Info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void InfoV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
  void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void ErrorV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

  // Conveniences written here on top of PrintV, so that the library exports
  // nothing more for them.
  void Warn(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    PrintV(LOGP_WARN, fmt, args);
    va_end(args);
  }
  void WarnV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0))) {
    PrintV(LOGP_WARN, fmt, args);
  }
  void Debug(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    PrintV(LOGP_DEBUG, fmt, args);
    va_end(args);
  }
  void DebugV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0))) {
    PrintV(LOGP_DEBUG, fmt, args);
  }

  const char* tag;
  bool enabled;

private:
  // The library's own instance is built at compile time, so it works before
  // any start-up code has run.
  friend struct LoggerInstance;
  constexpr Logger(const char* tag, bool enabled) : tag(tag), enabled(enabled) {}
};

// Mods read the fields of `logger` in place.
static_assert(offsetof(Logger, tag) == 0);
static_assert(offsetof(Logger, enabled) == sizeof(const char*));

extern "C" {
extern SONARCH_EXPORT Logger* logger;
}
