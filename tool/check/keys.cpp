/*
 * Places findings about see-also keys at the key's element in the reference file, and finds listed
 * classes that do not list the page's class back. Both public methods go through read(), which on
 * first use takes the class list from the session's docs and notes where each element stands in
 * the reference text. Later calls reuse that result, so a file changed after the first call is not
 * read again.
 */
#include "tool/check/keys.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "host/headless/overlay.h"
#include "host/headless/text.h"

namespace cli::check {

struct KeyPlaces::Read {
  std::vector<headless::DocsClass> classes;             // in byte order of the class names
  std::string file;                                     // the reference file of the page's class
  std::map<std::string, headless::TextPlace> elements;  // key -> its first <seealso> element
};

KeyPlaces::KeyPlaces(headless::Docs* docs, std::string cls) : docs_(docs), cls_(std::move(cls)) {}
KeyPlaces::~KeyPlaces() = default;

namespace {

// The binary search needs `all` in byte order of `cls`. The match is exact, case included, and the
// pointer holds only while the vector is unchanged.
const headless::DocsClass* find_class(const std::vector<headless::DocsClass>& all,
                                      const std::string& cls) {
  auto it = std::lower_bound(
      all.begin(), all.end(), cls,
      [](const headless::DocsClass& c, const std::string& n) { return c.cls < n; });
  return it != all.end() && it->cls == cls ? &*it : nullptr;
}

}  // namespace

KeyPlaces::Read& KeyPlaces::read() {
  if (read_) return *read_;
  // Set before the work, so that an early return below also counts as read and is not tried again.
  read_ = std::make_unique<Read>();
  read_->classes = headless::docs_classes(docs_);
  const headless::DocsClass* own = find_class(read_->classes, cls_);
  if (!own) return *read_;
  read_->file = own->path;
  // The elements are placed in the text that the class's reference information came from.
  std::string text;
  if (auto standing = headless::overlay_find(own->real)) {
    text = standing->text;
  } else {
    std::ifstream in(own->path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return *read_;
  for (pugi::xml_node n : doc.document_element().children("seealso")) {
    std::string name = n.attribute("name").as_string();
    // The offset is that of the element's name, one past its "<".
    size_t at = (size_t)std::max<ptrdiff_t>(0, n.offset_debug());
    // If the name stands at offset 41, `at` becomes 40, the "<" itself; an unknown offset (-1) was
    // raised to 0 and stays there.
    if (at > 0 && text[at - 1] == '<') at--;
    if (!read_->elements.count(name)) read_->elements[name] = headless::place_in(text, at);
  }
  return *read_;
}

Finding KeyPlaces::about(const char* code, const std::string& key, std::string text) {
  Read& r = read();
  auto it = r.elements.find(key);
  if (it == r.elements.end()) return {code, std::move(text)};
  return {code, std::move(text), r.file, it->second.line, it->second.col};
}

std::vector<std::string> KeyPlaces::not_mutual(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  Read& r = read();
  std::string own = names::lower_ascii(cls_);
  for (const auto& key : keys) {
    const headless::DocsClass* other = find_class(r.classes, key);
    // Undocumented keys are passed over here, and a page that lists its own class is no finding.
    if (!other || other->cls == cls_) continue;
    bool back = std::any_of(other->seealsos.begin(), other->seealsos.end(),
                            [&](const std::string& k) { return names::lower_ascii(k) == own; });
    if (!back) out.push_back(key);
  }
  return out;
}

}  // namespace cli::check
