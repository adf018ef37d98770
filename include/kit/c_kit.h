/* The kit for mods in C: Sonarch's logger and configuration store, and the
 * loader's services (the mod directory, GetInterface, CreateInterface).
 *
 *   Logger log;
 *   Logger_Setup(&log);
 *   Logger_SetTag(&log, "Chime");
 *   Config config;
 *   Config_Setup(&config, "chime");
 *   Logger_Info(&log, "volume %d in %s", Config_GetInt(&config, "Volume", 80, "Audio"),
 *               Kivo_ModDirectory());
 *
 * Header only. Logger and Config are the C++ kit's classes, called through
 * the symbols that libSonarch64.so exports for C++ mods: link the mod with
 * libSonarch64.so (-lSonarch64, or Sonarch::Sonarch in CMake) and list
 * "net.tavrix.sonarch" among its dependencies. The records are those of
 * kit/logger.h and kit/config.h, laid out alike; a mod allocates them
 * itself (statically, say) and never copies a Config or an entry. The
 * loader's services need only the loader. */
#pragma once

#ifdef __cplusplus
#error "kit/c_kit.h is for C; C++ mods include kit/logger.h and kit/config.h"
#endif

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kit/log_prio.h"
#include "kit/rgba.h"
#include "kivo/kivo.h"
#include "kivo/kivo_services.h"

/* A va_list parameter is mangled per machine. */
#if defined(__aarch64__)
#define SONARCH_C_KIT_VA_LIST "St9__va_list"
#elif defined(__x86_64__)
#define SONARCH_C_KIT_VA_LIST "P13__va_list_tag"
#else
#error "libSonarch64.so is built for AArch64 and x86-64 only"
#endif

/* ---- Logger: printf-style lines under one tag on the Android log (under
 * kivo-host, on standard error). */

typedef struct Logger {
  const char* tag; /* kept as a pointer: pass a text that lives on */
  bool enabled;
} Logger;

_Static_assert(offsetof(Logger, tag) == 0 && offsetof(Logger, enabled) == sizeof(void*) &&
                   sizeof(Logger) == 2 * sizeof(void*),
               "kit/logger.h's layout");

/* Tag "Kivo Mod", output on. */
void Logger_Setup(Logger* self) __asm__("_ZN6LoggerC1Ev");
/* Sonarch's own logger. */
Logger* Logger_GetLogger(void) __asm__("_ZN6Logger9GetLoggerEv");
void Logger_ToggleOutput(Logger* self, bool enable) __asm__("_ZN6Logger12ToggleOutputEb");
void Logger_SetTag(Logger* self, const char* tag) __asm__("_ZN6Logger6SetTagEPKc");
/* Each line is cut to 767 characters; nothing is written while output is off. */
void Logger_Print(Logger* self, enum eLogPrio prio, const char* fmt,
                  ...) __asm__("_ZN6Logger5PrintE8eLogPrioPKcz")
    __attribute__((format(printf, 3, 4)));
void Logger_PrintV(Logger* self, enum eLogPrio prio, const char* fmt,
                   va_list args) __asm__("_ZN6Logger6PrintVE8eLogPrioPKc" SONARCH_C_KIT_VA_LIST)
    __attribute__((format(printf, 3, 0)));
/* Under `tag`, or under the logger's own tag when `tag` is null. */
void Logger_PrintTag(Logger* self, enum eLogPrio prio, const char* tag, const char* fmt,
                     ...) __asm__("_ZN6Logger8PrintTagE8eLogPrioPKcS2_z")
    __attribute__((format(printf, 4, 5)));
void Logger_PrintTagV(
    Logger* self, enum eLogPrio prio, const char* tag, const char* fmt,
    va_list args) __asm__("_ZN6Logger9PrintTagVE8eLogPrioPKcS2_" SONARCH_C_KIT_VA_LIST)
    __attribute__((format(printf, 4, 0)));
void Logger_Info(Logger* self, const char* fmt, ...) __asm__("_ZN6Logger4InfoEPKcz")
    __attribute__((format(printf, 2, 3)));
void Logger_InfoV(Logger* self, const char* fmt,
                  va_list args) __asm__("_ZN6Logger5InfoVEPKc" SONARCH_C_KIT_VA_LIST)
    __attribute__((format(printf, 2, 0)));
void Logger_Error(Logger* self, const char* fmt, ...) __asm__("_ZN6Logger5ErrorEPKcz")
    __attribute__((format(printf, 2, 3)));
void Logger_ErrorV(Logger* self, const char* fmt,
                   va_list args) __asm__("_ZN6Logger6ErrorVEPKc" SONARCH_C_KIT_VA_LIST)
    __attribute__((format(printf, 2, 0)));

/* Written here on PrintV, as kit/logger.h writes them. */
__attribute__((format(printf, 2, 3))) static inline void Logger_Warn(Logger* self, const char* fmt,
                                                                     ...) {
  va_list args;
  va_start(args, fmt);
  Logger_PrintV(self, LOGP_WARN, fmt, args);
  va_end(args);
}
__attribute__((format(printf, 2, 3))) static inline void Logger_Debug(Logger* self, const char* fmt,
                                                                      ...) {
  va_list args;
  va_start(args, fmt);
  Logger_PrintV(self, LOGP_DEBUG, fmt, args);
  va_end(args);
}

/* ---- Config: one named configuration of the loader, values addressed by
 * key and section. A missing value gets its default written and saved. */

typedef struct Config {
  bool inited;
  bool changed;
  const char* name;
  void* handle;
  KivoConfig* store;
} Config;

/* One bound setting, kept as text, integer and float. */
typedef struct ConfigEntry {
  Config* parent;
  bool loaded;
  char section[64];
  char key[64];
  float floatValue;
  int intValue;
  char value[384];
  char defaultValue[384];
} ConfigEntry;

_Static_assert(offsetof(Config, name) == 8 && offsetof(Config, store) == 24 && sizeof(Config) == 32,
               "kit/config.h's layout");
_Static_assert(offsetof(ConfigEntry, section) == 9 && offsetof(ConfigEntry, floatValue) == 140 &&
                   offsetof(ConfigEntry, value) == 148 &&
                   offsetof(ConfigEntry, defaultValue) == 532 && sizeof(ConfigEntry) == 920,
               "kit/config.h's layout");

/* Gets the loader's configuration service and loads the configuration
 * `name` (kept as a pointer: pass a text that lives on). Without the
 * service it stays not inited until Config_Init finds it. */
void Config_Setup(Config* self, const char* name) __asm__("_ZN6ConfigC1EPKc");
/* Loads the configuration if that has not happened yet. */
void Config_Init(Config* self) __asm__("_ZN6Config4InitEv");
/* Saves when a value was written since the last save. */
void Config_Save(Config* self) __asm__("_ZN6Config4SaveEv");

/* A long-lived entry, holding the stored value or the default; null when
 * the configuration is not inited. Nothing frees it. */
ConfigEntry* Config_BindString(Config* self, const char* key, const char* defaultValue,
                               const char* section) __asm__("_ZN6Config4BindEPKcS1_S1_");
ConfigEntry* Config_BindInt(Config* self, const char* key, int defaultValue,
                            const char* section) __asm__("_ZN6Config4BindEPKciS1_");
ConfigEntry* Config_BindFloat(Config* self, const char* key, float defaultValue,
                              const char* section) __asm__("_ZN6Config4BindEPKcfS1_");
ConfigEntry* Config_BindBool(Config* self, const char* key, bool defaultValue,
                             const char* section) __asm__("_ZN6Config4BindEPKcbS1_");
ConfigEntry* Config_BindColor(Config* self, const char* key, rgba_t defaultValue,
                              const char* section) __asm__("_ZN6Config4BindEPKc6rgba_tS1_");

/* One-shot reads: the stored value, or the default, which is then saved. */
const char* Config_GetString(Config* self, const char* key, const char* defaultValue,
                             const char* section) __asm__("_ZN6Config9GetStringEPKcS1_S1_");
int Config_GetInt(Config* self, const char* key, int defaultValue,
                  const char* section) __asm__("_ZN6Config6GetIntEPKciS1_");
float Config_GetFloat(Config* self, const char* key, float defaultValue,
                      const char* section) __asm__("_ZN6Config8GetFloatEPKcfS1_");
bool Config_GetBool(Config* self, const char* key, bool defaultValue,
                    const char* section) __asm__("_ZN6Config7GetBoolEPKcbS1_");
rgba_t Config_GetColor(Config* self, const char* key, rgba_t defaultValue,
                       const char* section) __asm__("_ZN6Config8GetColorEPKc6rgba_tS1_");

/* The setters write to the service; the next Save, Bind or Get saves. */
void ConfigEntry_SetString(ConfigEntry* self,
                           const char* text) __asm__("_ZN11ConfigEntry9SetStringEPKc");
void ConfigEntry_SetInt(ConfigEntry* self, int value) __asm__("_ZN11ConfigEntry6SetIntEi");
void ConfigEntry_SetFloat(ConfigEntry* self, float value) __asm__("_ZN11ConfigEntry8SetFloatEf");
void ConfigEntry_SetBool(ConfigEntry* self, bool value) __asm__("_ZN11ConfigEntry7SetBoolEb");
/* "R G B A", or each component divided by 255 with three decimals. */
void ConfigEntry_SetColor(ConfigEntry* self, rgba_t colour,
                          bool asFraction) __asm__("_ZN11ConfigEntry8SetColorE6rgba_tb");
/* The value as a colour, "R G B [A]" or fractions. */
rgba_t ConfigEntry_ParseColor(ConfigEntry* self) __asm__("_ZN11ConfigEntry10ParseColorEv");
/* Copies by strncpy's rule: len bytes, padded with NUL bytes; a value of
 * len or more characters is cut to len with no terminator. */
void ConfigEntry_GetString(ConfigEntry* self, char* buf,
                           size_t len) __asm__("_ZN11ConfigEntry9GetStringEPcm");

#undef SONARCH_C_KIT_VA_LIST
