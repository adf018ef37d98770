/*
 * Keeps one setting's text, integer and float forms together and passes new values to the parent's
 * service. The setters, SetColor aside, return early when a loaded entry already holds the value;
 * otherwise they fill the forms and end in Write, which marks the parent for its next Save.
 * ParseColor goes the other way, from the text to a packed colour in intValue, and writes nothing
 * to the service.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/config.h"
#include "kit/config_text.h"

using namespace sonarch::config;

namespace {

// Marks the value as held and changed, and writes it under the entry's names.
void Write(ConfigEntry& entry) {
  Config& parent = *entry.parent;
  // Save returns early while this flag is false, so without it the value would not reach
  // SaveStore.
  parent.changed = true;
  entry.loaded = true;
  parent.store->WriteValue(parent.handle, entry.section, entry.key, entry.value);
}

// Truncation toward zero that saturates: a float outside int's range has
// no int value, and converting it would be undefined.
int TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  // The bound is 2 to the 31st, exact as a float; INT_MAX is not and would round up to it.
  if (value >= 2147483648.0f) return INT_MAX;
  if (value < -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

// A fraction times 255, truncated toward zero, low 8 bits. A product
// outside int's range is a multiple of 256 (or no number), so it gives 0.
uint8_t FractionComponent(float fraction) {
  float product = fraction * 255.0f;
  // The negated form also catches NaN, which fails both comparisons.
  if (!(product > -2147483648.0f && product < 2147483648.0f)) return 0;
  // A negative fraction wraps: -0.5 gives -127.5, then -127, whose low 8 bits are 129.
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int>(product)));
}

bool IsComponent(int value) { return value >= 0 && value <= 255; }

int PackColor(rgba_t colour) {
  // Unsigned operands keep an alpha of 128 or more from shifting into a sign bit; {1, 2, 3, 4}
  // packs to 0x04030201.
  return static_cast<int>(uint32_t{colour.r} | uint32_t{colour.g} << 8 | uint32_t{colour.b} << 16 |
                          uint32_t{colour.a} << 24);
}

rgba_t UnpackColor(int packed) {
  auto bits = static_cast<uint32_t>(packed);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

} // namespace

void ConfigEntry::SetString(const char* text) {
  // A fresh entry is not loaded, so even an empty default gets written.
  if (loaded && strcmp(text, value) == 0) return;
  HoldText(*this, text);
  Write(*this);
}

void ConfigEntry::SetInt(int v) {
  if (loaded && v == intValue) return;
  intValue = v;
  floatValue = static_cast<float>(v);
  snprintf(value, sizeof value, "%d", v);
  Write(*this);
}

void ConfigEntry::SetFloat(float v) {
  if (loaded && v == floatValue) return;
  floatValue = v;
  intValue = TruncateToInt(v);
  FormatFloat(value, v);
  Write(*this);
}

void ConfigEntry::SetBool(bool v) {
  if (loaded && intValue == static_cast<int>(v)) return;
  intValue = v ? 1 : 0;
  floatValue = v ? 1.0f : 0.0f;
  CopyText(value, v ? "1" : "0");
  Write(*this);
}

void ConfigEntry::SetColor(rgba_t colour, bool asFraction) {
  intValue = colour.r;
  floatValue = colour.r;
  if (asFraction) {
    snprintf(value, sizeof value, "%.3f %.3f %.3f %.3f", colour.r / 255.0, colour.g / 255.0,
             colour.b / 255.0, colour.a / 255.0);
  } else {
    FormatColor(value, colour);
  }
  Write(*this);
}

rgba_t ConfigEntry::ParseColor() {
  int c[4];
  // "0.5 0.25 1" stops at the first point with a count of 1 and falls through to the fractions,
  // while "1 1 1" is taken here as components of 1.
  int count = sscanf(value, "%d %d %d %d", &c[0], &c[1], &c[2], &c[3]);
  if (count >= 3 && IsComponent(c[0]) && IsComponent(c[1]) && IsComponent(c[2]) &&
      (count == 3 || IsComponent(c[3]))) {
    rgba_t colour{static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                  static_cast<uint8_t>(c[2]), static_cast<uint8_t>(count == 4 ? c[3] : 255)};
    intValue = PackColor(colour);
    return colour;
  }
  float f[4];
  count = sscanf(value, "%f %f %f %f", &f[0], &f[1], &f[2], &f[3]);
  if (count >= 3 && !(f[0] > 1) && !(f[1] > 1) && !(f[2] > 1) && (count == 3 || !(f[3] > 1))) {
    rgba_t colour{FractionComponent(f[0]), FractionComponent(f[1]), FractionComponent(f[2]),
                  count == 4 ? FractionComponent(f[3]) : uint8_t{255}};
    intValue = PackColor(colour);
    return colour;
  }
  return UnpackColor(intValue);
}

void ConfigEntry::GetString(char* buf, size_t len) { strncpy(buf, value, len); }
