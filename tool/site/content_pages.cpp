// What the reference and document pages of a site link to and embed from the sections of
// reference files and the bodies of description files: classes and documents by name, pictures
// as palette pictures are embedded, patchers drawn as help pages are.
#include <memory>

#include "host/headless/file_io.h"
#include "host/headless/resolve.h"
#include "tool/draw/draw.h"
#include "tool/site/content_html.h"
#include "tool/site/names.h"
#include "tool/site/play.h"
#include "tool/site/site.h"

namespace cli::site {

namespace {

bool read_text(const std::string& path, std::string* text) {
  headless::ReadFailure why;
  return headless::read_regular(path, 16u << 20, text, &why);
}

}  // namespace

ContentLinks SiteState::content_links(const std::string& self, std::vector<std::string>* inputs) {
  ContentLinks l;
  l.self = self;
  l.cls = [this](const std::string& name, bool* out) {
    *out = false;
    std::string a = links_.help.find(help_name(name));
    if (a.empty()) a = links_.ref.find(name);
    if (!a.empty()) return from_page(a);
    std::string url = links_.outside(name);
    *out = !url.empty();
    return url;
  };
  l.doc = [this](const std::string& key, std::string* title) {
    for (const auto& d : docs_)
      if (d.stem == key) {
        if (d.error.empty()) *title = d.title;
        // A document not made yet is read for its title here.
        std::string xml, err;
        content::Document doc;
        if (title->empty() && read_text(d.path, &xml) &&
            content::read_document(xml, &doc, nullptr, &err))
          *title = doc.title;
        return from_page(d.address);
      }
    return std::string();
  };
  // One session finds the files, as the host finds pictures; made when first needed.
  auto host = std::make_shared<std::unique_ptr<headless::Host>>();
  auto find = [this, host, inputs](const std::string& src, size_t limit, std::string* bytes) {
    if (src.empty() || src.size() >= 2048) return std::string();
    if (!*host) *host = std::make_unique<headless::Host>(tree_);
    std::string full;
    if (bytes ? !headless::docs_read((*host)->docs(), src, limit, bytes, &full)
              : (full = headless::docs_resolve((*host)->docs(), src)).empty())
      return std::string();
    if (inputs) inputs->push_back(full);
    return full;
  };
  l.picture = [host, find](const std::string& src) {
    std::string full = find(src, 0, nullptr);
    return full.empty() ? std::string() : render::picture_data_uri(**host, src);
  };
  l.patcher = [this, find](const std::string& src, std::string* uri, double* w, double* h,
                           std::string* page) {
    std::string full = find(src, 0, nullptr);
    if (full.empty()) return false;
    Json played = play_page(tree_, full);
    if (played.contains("error") || !played["svg"].is_string()) return false;
    *uri = "data:image/svg+xml;base64," + svg::base64(played["svg"].get<std::string>());
    *w = played.value("width", 640.0);
    *h = played.value("height", 480.0);
    const std::string c = canon(full);
    for (size_t i = 0; i < pages_.size(); i++)
      if (canon(pages_[i]) == c) *page = from_page(links_.help.find(stems_[i]));
    return true;
  };
  return l;
}

}  // namespace cli::site
