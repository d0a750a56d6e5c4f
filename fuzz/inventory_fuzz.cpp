// The reader of other sites' inventories: any bytes as an inventory. One that reads gives only
// links inside the site's address; one that does not, a reason.
#include <string>

#include "tool/site/site.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string url = "https://docs.example.org/core/";
  cli::site::External ext;
  std::string err;
  if (!cli::site::parse_inventory(text, "inventory.json", url, &ext, &err)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  for (const auto* table : {&ext.classes, &ext.refs, &ext.docs})
    for (const auto& [name, address] : *table) {
      std::string link = ext.link(address);
      // Nothing an address holds leads off the site or ends the attribute it is written into.
      if (link.rfind(url, 0) != 0 || link.find_first_of("\"'<> \\") != std::string::npos)
        __builtin_trap();
      // A ".." inside a name ("a..html") is a name; only a whole segment climbs.
      std::string rest = "/" + link.substr(url.size()) + "/";
      if (rest.find("/../") != std::string::npos || rest.find("/./") != std::string::npos)
        __builtin_trap();
    }
  return 0;
}
