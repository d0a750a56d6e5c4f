// The reader of reference-file sections and description-file bodies (tool/content), and the
// pages made of what it reads: any bytes as either file. Whatever the text, a page holds the
// frame's two scripts and no element, style or script of the file's making.
#include <cstdint>
#include <string>

#include "tool/content/content.h"
#include "tool/site/content_html.h"

namespace {

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

void check_page(const std::string& html) {
  if (count(html, "<script") != 2) __builtin_trap();
  if (html.find("<style") != std::string::npos) __builtin_trap();
  if (html.find("<iframe") != std::string::npos) __builtin_trap();
  if (html.find("<object") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string xml(reinterpret_cast<const char*>(data), size);
  cli::site::ContentLinks links;
  // Every name leads somewhere, so that every kind of link is made.
  links.cls = [](const std::string& n, bool* out) {
    *out = n.size() % 2;
    return n.size() % 3 ? std::string("../help/x.html") : std::string();
  };
  links.doc = [](const std::string& k, std::string* title) {
    *title = k + "<title>";
    return std::string("../doc/d.html");
  };
  links.picture = [](const std::string&) { return std::string("data:image/png;base64,AA=="); };
  links.patcher = [](const std::string&, std::string* uri, double* w, double* h,
                     std::string* page) {
    *uri = "data:image/svg+xml;base64,AA==";
    *w = 10;
    *h = 10;
    *page = "../help/x.html";
    return true;
  };
  std::vector<cli::content::Problem> problems;
  cli::content::Reference ref;
  if (cli::content::read_reference(xml, &ref, &problems)) {
    (void)cli::content::targets(ref);
    (void)cli::content::words(ref);
    check_page(cli::site::content_reference_page("Site", "cls", "d", "desc",
                                                 cli::site::Json::array(), "", ref, links));
  }
  (void)cli::content::placeholders(xml);
  std::string html, title, err, text;
  if (cli::site::content_document_page("Site", "doc", xml, links, &html, &title, &err, &text))
    check_page(html);
  else if (err.empty())
    __builtin_trap();
  return 0;
}
