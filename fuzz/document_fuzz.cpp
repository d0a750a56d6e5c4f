// The description-file reader of the site: any bytes as a tutorial or vignette. A file that
// reads gives a page whose text cannot open an element of its own; one that does not, a reason.
#include <string>

#include "tool/site/site.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The scripts of the page frame itself (its own, the navigation and the search), which every
// page holds: those of a document page with no body.
size_t frame_scripts() {
  std::string html, title, err;
  cli::site::document_page("Site", "fuzz.tevtut.xml", "<chapter name=\"x\"/>", &html, &title, &err);
  return count(html, "<script");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t frame = frame_scripts();
  std::string xml(reinterpret_cast<const char*>(data), size);
  std::string html, title, err;
  if (!cli::site::document_page("Site", "fuzz.tevtut.xml", xml, &html, &title, &err)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  // A document page has no script beyond the frame's; one more could only come from the text.
  if (count(html, "<script") != frame) __builtin_trap();
  return 0;
}
