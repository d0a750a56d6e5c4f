// Patcher files: reading with one clear message for bad input, and writing that replaces a
// file only once its new version is complete. Members the host does not know are kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/file_io.h"
#include "host/headless/json_builder.h"
#include "host/headless/limits.h"
#include "host/headless/patchers.h"
#include "host/headless/search_path.h"
#include "host/headless/session.h"
#include "host/headless/text.h"

namespace headless {

namespace {

namespace fs = std::filesystem;

const std::string kTooLarge =
    "the file is too large to be a patcher (more than " + mib_text(kMaxPatcherBytes) + ")";
// Deeper nesting is refused before parsing: copying and writing a JSON value recurse once per
// level, and a file nested hundreds of thousands of levels deep would exhaust the stack.
constexpr size_t kMaxDepth = 512;

bool numbers(const Json& v, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (const auto& e : v)
    if (!e.is_number()) return false;
  return true;
}

// What is wrong with a known box attribute, or empty when it has a usable form.
std::string attr_problem(const std::string& name, const Json& v) {
  if (name == "tevclass" || name == "varname" || name == "text" || name == "pic" ||
      name == "fontname")
    return v.is_string() ? "" : "expected a text";
  if (name == "patching_rect") return numbers(v, 4) ? "" : "expected an array of 4 numbers";
  if (name == "hidden" || name == "background")
    return v.is_number() || v.is_boolean() ? "" : "expected 0 or 1";
  if (name == "activeindex" || name == "fontsize") return v.is_number() ? "" : "expected a number";
  if (name == "items") {
    if (!v.is_array()) return "expected an array of texts";
    for (const auto& e : v)
      if (!e.is_string()) return "expected an array of texts";
    return "";
  }
  if (is_color_name(name)) return numbers(v, 4) ? "" : "expected a colour of 4 numbers";
  return "";
}

// The reason of a parse error without the library's own prefix and position.
std::string parse_reason(const char* what) {
  std::string w = what;
  size_t c = w.find("column ");
  if (c != std::string::npos) {
    size_t colon = w.find(": ", c);
    if (colon != std::string::npos) return valid_utf8(w.substr(colon + 2));
  }
  size_t b = w.find("] ");
  return valid_utf8(b == std::string::npos ? w : w.substr(b + 2));
}

// Where and why a parse stopped.
struct ParseFailure {
  size_t byte = 0;  // one past the offending character, as the parser counts
  std::string what;
};

// The builder of values, stopping rather than throwing on any failure: a syntax error and a
// number too large for a double ("1e999") alike end the parse with their position.
struct Builder : JsonBuilder {
  Builder(Json& out, ParseFailure* where) : JsonBuilder(out), failure(where) {}
  template <class Exception>
  bool parse_error(size_t byte, const std::string&, const Exception& e) {
    failure->byte = byte;
    failure->what = e.what();
    return false;
  }
  ParseFailure* failure;
};

// The parser takes a NUL byte outside a string for the end of the input, so a document followed
// by a NUL and anything after it would pass: a NUL left after the document is refused where it
// stands (any other byte after it already fails the parse).
bool parse_json(const std::string& text, Json* out, ParseFailure* failure) {
  Builder builder(*out, failure);
  if (!Json::sax_parse(text, &builder)) return false;
  size_t nul = text.find('\0');
  if (nul == std::string::npos) return true;
  failure->byte = nul + 1;
  failure->what = "syntax error: bytes after the end of the JSON document";
  return false;
}

// One step from a JSON value to one of its members: an object key or an array index.
struct Step {
  std::string key;  // used when `is_key`
  size_t index = 0;
  bool is_key = true;
};

// A problem of a well-formed document: the value it concerns and what is wrong with it.
struct Problem {
  std::vector<Step> at;
  std::string what;
  explicit operator bool() const { return !what.empty(); }
};

// A small reader over text that is already known to be well-formed JSON, used only to find
// where a value lies for the message.
size_t skip_blanks(const std::string& t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) i++;
  return i;
}

size_t skip_string(const std::string& t, size_t i) {
  for (i++; i < t.size() && t[i] != '"'; i++)
    if (t[i] == '\\') i++;
  return i < t.size() ? i + 1 : i;
}

size_t skip_value(const std::string& t, size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') return skip_string(t, i);
  if (t[i] == '{' || t[i] == '[') {
    size_t depth = 0;
    while (i < t.size()) {
      char c = t[i];
      if (c == '"') {
        i = skip_string(t, i);
        continue;
      }
      if (c == '{' || c == '[') depth++;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      i++;
    }
    return i;
  }
  while (i < t.size() && !std::strchr(",]} \t\n\r", t[i])) i++;
  return i;
}

// The offset of the value that `at` names. A key given twice names its last value, as the
// parsed document keeps it. Where a step cannot be followed, the value reached so far.
size_t value_offset(const std::string& t, const std::vector<Step>& at) {
  size_t i = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  i = skip_blanks(t, i);
  for (const Step& st : at) {
    if (i >= t.size() || t[i] != (st.is_key ? '{' : '[')) return i;
    size_t found = std::string::npos;
    size_t j = skip_blanks(t, i + 1);
    for (size_t n = 0; j < t.size() && t[j] != '}' && t[j] != ']'; n++) {
      size_t value = j;
      if (st.is_key) {
        size_t end = skip_string(t, j);
        Json key = Json::parse(t.substr(j, end - j), nullptr, false);
        value = skip_blanks(t, skip_blanks(t, end) + 1);  // past the colon
        if (key.is_string() && key.get_ref<const std::string&>() == st.key) found = value;
      } else if (n == st.index) {
        found = value;
        break;
      }
      j = skip_blanks(t, skip_value(t, value));
      if (j < t.size() && t[j] == ',') j = skip_blanks(t, j + 1);
    }
    if (found == std::string::npos) return i;
    i = found;
  }
  return i;
}

Step key(const std::string& k) { return Step{k, 0, true}; }
Step index(size_t i) { return Step{"", i, false}; }

// Checks the document; no problem when it can be loaded.
Problem validate(const Json& doc) {
  if (!doc.is_object()) return {{}, "the file is not a JSON object"};
  auto p = doc.find("patcher");
  if (p == doc.end()) return {{}, "no \"patcher\" member"};
  if (!p->is_object()) return {{key("patcher")}, "\"patcher\" is not an object"};
  auto rect = p->find("rect");
  if (rect == p->end()) return {{key("patcher")}, "patcher: no \"rect\" member"};
  if (!numbers(*rect, 4))
    return {{key("patcher"), key("rect")}, "patcher.rect: expected an array of 4 numbers"};
  auto bg = p->find("bgcolor");
  if (bg != p->end() && !numbers(*bg, 4))
    return {{key("patcher"), key("bgcolor")}, "patcher.bgcolor: expected a colour of 4 numbers"};
  auto boxes = p->find("boxes");
  if (boxes == p->end()) return {};
  if (!boxes->is_array()) return {{key("patcher"), key("boxes")}, "patcher.boxes: not an array"};
  for (size_t i = 0; i < boxes->size(); i++) {
    const Json& entry = (*boxes)[i];
    std::vector<Step> at = {key("patcher"), key("boxes"), index(i)};
    std::string name = "patcher.boxes[" + std::to_string(i) + "]";
    if (!entry.is_object()) return {at, name + ": not an object"};
    auto box = entry.find("box");
    if (box == entry.end()) return {at, name + ": no \"box\" member"};
    at.push_back(key("box"));
    name += ".box";
    if (!box->is_object()) return {at, name + ": not an object"};
    if (!box->contains("tevclass")) return {at, name + ": no \"tevclass\" member"};
    for (auto it = box->begin(); it != box->end(); ++it) {
      std::string why = attr_problem(it.key(), it.value());
      if (why.empty()) continue;
      at.push_back(key(it.key()));
      return {at, name + "." + it.key() + ": " + why};
    }
  }
  return {};
}

}  // namespace

std::vector<std::pair<size_t, size_t>> patcher_box_places(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> places;
  size_t i = value_offset(text, {key("patcher"), key("boxes")});
  if (i >= text.size() || text[i] != '[') return places;
  // One walk over the entries, the line and column carried along from one to the next.
  TextPlace start = place_in(text, i);
  size_t line = start.line, col = start.col;
  size_t at = i;
  i = skip_blanks(text, i + 1);
  while (i < text.size() && text[i] != ']') {
    for (; at < i; at++) {
      unsigned char c = (unsigned char)text[at];
      if (c == '\n') {
        line++;
        col = 1;
      } else if ((c & 0xC0) != 0x80) {
        col++;
      }
    }
    places.push_back({line, col});
    i = skip_blanks(text, skip_value(text, i));
    if (i < text.size() && text[i] == ',') i = skip_blanks(text, i + 1);
  }
  return places;
}

// Opens without blocking and reads regular files only, so that a pipe or a device given as the
// patcher cannot hang the host; a file larger than any patcher is refused before it is read.
bool Host::load_file(const std::string& path, std::string* err) {
  std::string text;
  ReadFailure why;
  if (!read_regular(path, kMaxPatcherBytes, &text, &why)) {
    std::string what;
    switch (why.what) {
      case ReadFailure::open:
        what = std::string("cannot open: ") + std::strerror(why.err);
        break;
      case ReadFailure::folder:
        what = "is a folder, not a patcher file";
        break;
      case ReadFailure::not_regular:
        what = "not a regular file";
        break;
      case ReadFailure::too_large:
        what = kTooLarge;
        break;
      default:
        what = std::string("cannot read: ") + std::strerror(why.err);
        break;
    }
    if (err) *err = path + ": " + what;
    return false;
  }
  return load_text(text, path, err);
}

bool Host::load_text(const std::string& text, const std::string& path, std::string* err) {
  CurrentScope scope(this);
  if (impl_->patcher) {
    patcher_free(impl_->patcher);
    impl_->patcher = nullptr;
  }
  size_t deep_at = 0;
  if (json_too_deep(text, kMaxDepth, &deep_at)) {
    if (err)
      *err = located(
          path, place_in(text, deep_at),
          "arrays and objects nested more than " + std::to_string(kMaxDepth) + " levels deep");
    return false;
  }
  Json doc;
  ParseFailure failure;
  if (!parse_json(text, &doc, &failure)) {
    if (err)
      *err = located(path, place_in(text, failure.byte ? failure.byte - 1 : 0),
                     parse_reason(failure.what.c_str()));
    return false;
  }
  if (Problem problem = validate(doc)) {
    if (err)
      *err =
          located(path, place_in(text, value_offset(text, problem.at)), valid_utf8(problem.what));
    return false;
  }

  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  impl_->patcher_folder = abs.parent_path().string();
  docs_set_patcher_folder(impl_->docs, impl_->patcher_folder);

  Patcher* p = new Patcher;
  p->ob.o_class = patcher_class();
  p->ob.o_host = &p->book;
  p->book.self = &p->ob;
  p->book.host = this;
  p->name = gensym(fs::path(path).filename().string().c_str());
  p->path = path;
  Json boxes = Json::array();
  Json& pj = doc["patcher"];
  if (pj.contains("boxes")) {
    p->had_boxes = true;
    boxes = std::move(pj["boxes"]);
    pj["boxes"] = Json::array();  // keeps the member's place for output
  }
  p->root = std::move(doc);
  object_track(&p->ob);
  impl_->patcher = p;
  for (Json& entry : boxes) patcher_add_box(p, std::move(entry));
  return true;
}

Json Host::to_json() const {
  const Patcher* p = impl_->patcher;
  if (!p) return Json();
  Json out = p->root;
  if (p->had_boxes || !p->boxes.empty()) {
    Json list = Json::array();
    for (const Box* b : p->boxes) list.push_back(b->entry);
    out["patcher"]["boxes"] = std::move(list);
  }
  return out;
}

std::string Host::to_text() const {
  Patcher* p = impl_->patcher;
  if (!p) return Json().dump() + "\n";
  if (!p->had_boxes && p->boxes.empty())
    return p->root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // The boxes' values are lent to the root's box list for the writing and taken back after,
  // also when the writing fails.
  Json& list = p->root["patcher"]["boxes"];
  list = Json::array();
  struct GiveBack {
    Patcher* p;
    Json& list;
    ~GiveBack() {
      for (size_t i = 0; i < p->boxes.size() && i < list.size(); i++)
        p->boxes[i]->entry = std::move(list[i]);
      list = Json::array();
      if (!p->had_boxes) p->root["patcher"].erase("boxes");
    }
  } give_back{p, list};
  list.get_ref<Json::array_t&>().reserve(p->boxes.size());
  for (Box* b : p->boxes) list.push_back(std::move(b->entry));
  std::string text = p->root.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  return text;
}

bool Host::save_file(const std::string& path, std::string* err, WriteTo to) const {
  if (!impl_->patcher) {
    if (err) *err = path + ": no patcher to save";
    return false;
  }
  std::string text = to_text();
  WriteOptions how;
  how.to = to;
  return write_file(path, text, err, how);
}

}  // namespace headless
