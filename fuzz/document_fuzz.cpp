// The description-file reader of the site: any bytes as a tutorial or vignette. A file that
// reads gives a page whose text cannot open an element of its own; one that does not, a reason.
#include <string>

#include "tool/site/site.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string xml(reinterpret_cast<const char*>(data), size);
  std::string html, title, err;
  if (!cli::site::document_page("Site", "fuzz.tevtut.xml", xml, &html, &title, &err)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  // A document page has no script of its own; one could only come from the file's text.
  if (html.find("<script") != std::string::npos) __builtin_trap();
  return 0;
}
