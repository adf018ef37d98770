// The text forms and conversions shared by Config and ConfigEntry.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/config.h"

namespace sonarch::config {

// Copies at most N - 1 characters of `text` and fills the rest of the field
// with NUL bytes. The text may be the field itself.
template <size_t N> void CopyText(char (&field)[N], const char* text) {
  size_t length = strnlen(text, N - 1);
  memmove(field, text, length);
  memset(field + length, 0, N - length);
}

// atoi's value of `text` (white space, a sign, digits; 0 without digits),
// saturated to int's range, outside which atoi itself is undefined.
inline int TextToInt(const char* text) {
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Gives the entry `text` (at most 383 characters of it) in all three forms,
// writing nothing.
inline void HoldText(ConfigEntry& entry, const char* text) {
  CopyText(entry.value, text);
  entry.intValue = TextToInt(entry.value);
  entry.floatValue = static_cast<float>(atof(entry.value));
}

// The float form of a value: six decimals, never cut (a float's "%f" text is
// at most 47 characters).
template <size_t N> void FormatFloat(char (&buf)[N], float value) {
  static_assert(N >= 48);
  snprintf(buf, N, "%f", value);
}

template <size_t N> void FormatColor(char (&buf)[N], rgba_t colour) {
  snprintf(buf, N, "%d %d %d %d", colour.r, colour.g, colour.b, colour.a);
}

} // namespace sonarch::config
