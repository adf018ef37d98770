/* A mod in C that calls each function of the kit for C and prints what it
 * got, so that a test compares it with what the C++ kit does: every
 * parameter and result crosses between C and C++ (texts, ints, floats,
 * bools, a colour by value, a va_list). */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kit/c_kit.h"
#include "kit/kivo_mod.h"

static ModInfo info = {"net.tavrix.test.ckit", "C kit", "1.0", "Tavrix", 1, 0, 0, 0};
static const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

ModInfo* __GetModInfo(void) { return &info; }
const ModDependency* __GetDepsList(void) { return dependencies; }

static Logger kitLog;
static Config config;
/* Entries live as long as the process, as a mod keeps them. */
static ConfigEntry *text, *whole, *part, *yes, *tint;

__attribute__((format(printf, 1, 2))) static void LogV(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Logger_InfoV(&kitLog, fmt, args);
  va_end(args);
  va_start(args, fmt);
  Logger_PrintTagV(&kitLog, LOGP_WARN, "CKitV", fmt, args);
  va_end(args);
}

void OnModLoad(void) {
  Logger_Setup(&kitLog);
  printf("c kit: default tag %s, on %d, own logger %s\n", kitLog.tag, kitLog.enabled,
         Logger_GetLogger()->tag);
  Logger_SetTag(&kitLog, "CKit");
  Logger_Info(&kitLog, "info %d %s", 1, "one");
  Logger_Warn(&kitLog, "warn %.2f", 2.5);
  Logger_Error(&kitLog, "error %u", 3u);
  Logger_Print(&kitLog, LOGP_INFO, "print %c", 'x');
  Logger_PrintTag(&kitLog, LOGP_INFO, "CKitOther", "tagged %ld", 4L);
  LogV("va_list %d", 5);
  Logger_ToggleOutput(&kitLog, false);
  Logger_Info(&kitLog, "never shown");
  Logger_ToggleOutput(&kitLog, true);

  Config_Setup(&config, "CKit");
  Config_Init(&config);
  printf("c kit: inited %d, name %s\n", config.inited, config.name);
  const int number = Config_GetInt(&config, "Int", 7, "S");
  const float fraction = Config_GetFloat(&config, "Float", 0.25f, "S");
  const bool flag = Config_GetBool(&config, "Bool", true, "S");
  printf("c kit: int %d, float %.3f, bool %d, string %s\n", number, fraction, flag,
         Config_GetString(&config, "String", "text", "S"));
  rgba_t colour = Config_GetColor(&config, "Colour", (rgba_t){10, 20, 30, 40}, "S");
  printf("c kit: colour %u %u %u %u\n", colour.r, colour.g, colour.b, colour.a);

  text = Config_BindString(&config, "Bound", "abc", "B");
  whole = Config_BindInt(&config, "BoundInt", 11, "B");
  part = Config_BindFloat(&config, "BoundFloat", 1.5f, "B");
  yes = Config_BindBool(&config, "BoundBool", false, "B");
  tint = Config_BindColor(&config, "BoundColour", (rgba_t){1, 2, 3, 4}, "B");
  if (text == NULL || whole == NULL || part == NULL || yes == NULL || tint == NULL) {
    printf("c kit: no entry\n");
    return;
  }
  printf("c kit: bound %s %d %.2f %s %s\n", text->value, whole->intValue, part->floatValue,
         yes->value, tint->value);
  ConfigEntry_SetString(text, "changed");
  ConfigEntry_SetInt(whole, -12);
  ConfigEntry_SetFloat(part, 0.75f);
  ConfigEntry_SetBool(yes, true);
  ConfigEntry_SetColor(tint, (rgba_t){255, 0, 51, 255}, true);
  rgba_t parsed = ConfigEntry_ParseColor(tint);
  char buffer[4];
  ConfigEntry_GetString(text, buffer, sizeof buffer);
  Config_Save(&config);
  printf("c kit: set %s %d %.2f %s %s, parsed %u %u %u %u, cut %.4s\n", text->value,
         whole->intValue, part->floatValue, yes->value, tint->value, parsed.r, parsed.g, parsed.b,
         parsed.a, buffer);

  static int offered;
  const bool created = Kivo_CreateInterface("CKitOffer", &offered);
  printf("c kit: offered %d, found %d, missing %d, mods in %s\n", created,
         Kivo_GetInterface("CKitOffer") == &offered, Kivo_GetInterface("NoSuchInterface") == NULL,
         Kivo_ModDirectory());
  fflush(stdout);
}
