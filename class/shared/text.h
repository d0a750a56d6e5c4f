// Text rules that the class and the command share: ASCII lower-casing without a locale, and
// the tutorial test of a see-also key. Header-only and free of host types, as shared/names.h.
#pragma once

#include <string>
#include <string_view>

#include "class/shared/names.h"

namespace names {

// Only ASCII letters are lower-cased, without a locale, so that bytes of other characters
// never change or match a marker by accident.
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

inline std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower_ascii(c);
  return r;
}

// Lower-cases a terminated text where it stands.
inline void lower_ascii_in_place(char* s) {
  for (; *s; s++) *s = lower_ascii(*s);
}

// Whether a see-also key holds a tutorial marker, lower-cased.
inline bool has_tutorial_marker(std::string_view key) {
  const std::string lower = lower_ascii(key);
  for (const char* marker : kTutorialMarkers)
    if (lower.find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace names
