/*
 * Turns the header's text into a number strictly: outer blanks are trimmed, then a sign or other
 * non-digit yields nothing.
 */
#include "net/icy_meta.h"

namespace hostbass {

std::optional<uint32_t> ParseMetaInterval(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.remove_suffix(1);
  // Ten digits are enough for 2147483647 and cannot overflow n; longer zero-padded values are
  // refused too.
  if (value.empty() || value.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n == 0 || n > 0x7FFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(n);
}

} // namespace hostbass
