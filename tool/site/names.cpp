#include "tool/site/names.h"

#include <cstdint>
#include <cstdio>

#include "class/identity/rules.h"

namespace cli::site {

namespace {

// Well under the 255 bytes of a file name, leaving room for the extension.
const size_t kMaxStem = 200;

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string encode_name(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    unsigned char c = (unsigned char)name[i];
    if (kept(c) && !(i == 0 && c == '.')) {
      out += (char)c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  if (out.empty()) return "%";  // an empty name: "%" is no encoding of any other name
  if (out.size() > kMaxStem) {
    // Cut before an escape, never through one, and add the hash of the whole name.
    size_t cut = kMaxStem - 20;
    while (cut > 0 && (out[cut - 1] == '%' || (cut > 1 && out[cut - 2] == '%'))) cut--;
    char hash[24];
    std::snprintf(hash, sizeof hash, "%%-%016llx", (unsigned long long)fnv1a(name));
    out = out.substr(0, cut) + hash;
  }
  return out;
}

std::string href(const std::string& address) {
  std::string out;
  for (char c : address) out += c == '%' ? std::string("%25") : std::string(1, c);
  return out;
}

std::string help_name(const std::string& cls) {
  for (const t_helpname& row : quorvane_operator_helpnames)
    if (cls == row.classname) return row.helpname;
  return cls;
}

}  // namespace cli::site
