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

#include "headless/docs.h"
#include "headless/internal.h"

namespace headless {

namespace {

namespace fs = std::filesystem;

// The count must match exactly: with n = 4, an array of three or five numbers fails, as does one
// holding a text or a boolean.
bool numbers(const Json& v, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (const auto& e : v)
    if (!e.is_number()) return false;
  return true;
}

// The size test must come first: for a shorter `s` the unsigned subtraction would wrap round to a
// huge position and compare() would throw.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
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
  // The suffix test covers a whole family of names, so "bgcolor" and a plain "color" both need
  // four numbers; the gradient pair lacks the suffix and is named apart.
  if (ends_with(name, "color") || name == "grad1" || name == "grad2")
    return numbers(v, 4) ? "" : "expected a colour of 4 numbers";
  // A name not covered above passes with whatever value it has, so a file with unfamiliar
  // attributes still loads.
  return "";
}

// The line and column (from 1) of byte offset `pos` in `text`.
std::pair<size_t, size_t> line_col(const std::string& text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  size_t line = 1, col = 1;
  for (size_t i = 0; i < pos; i++) {
    if (text[i] == '\n') {
      line++;
      col = 1;
    } else {
      col++;
    }
  }
  return {line, col};
}

// The reason of a parse error without the library's own prefix and position.
std::string parse_reason(const char* what) {
  std::string w = what;
  size_t c = w.find("column ");
  if (c != std::string::npos) {
    size_t colon = w.find(": ", c);
    if (colon != std::string::npos) return w.substr(colon + 2);
  }
  size_t b = w.find("] ");
  return b == std::string::npos ? w : w.substr(b + 2);
}

// Checks the document; empty when it can be loaded, else "what is wrong" with its place.
std::string validate(const Json& doc) {
  if (!doc.is_object()) return "the file is not a JSON object";
  auto p = doc.find("patcher");
  if (p == doc.end()) return "no \"patcher\" member";
  if (!p->is_object()) return "\"patcher\" is not an object";
  // "rect" is required, while "bgcolor" and "boxes" are checked only when present.
  auto rect = p->find("rect");
  if (rect == p->end()) return "patcher: no \"rect\" member";
  if (!numbers(*rect, 4)) return "patcher.rect: expected an array of 4 numbers";
  auto bg = p->find("bgcolor");
  if (bg != p->end() && !numbers(*bg, 4)) return "patcher.bgcolor: expected a colour of 4 numbers";
  auto boxes = p->find("boxes");
  if (boxes == p->end()) return "";
  if (!boxes->is_array()) return "patcher.boxes: not an array";
  // The first problem ends the check, and its place counts boxes from 0: a text as font size in
  // the third box gives "patcher.boxes[2].box.fontsize: expected a number".
  for (size_t i = 0; i < boxes->size(); i++) {
    const Json& entry = (*boxes)[i];
    std::string at = "patcher.boxes[" + std::to_string(i) + "]";
    if (!entry.is_object()) return at + ": not an object";
    auto box = entry.find("box");
    if (box == entry.end()) return at + ": no \"box\" member";
    if (!box->is_object()) return at + ".box: not an object";
    // Only presence is tested here; the loop below finds a "tevclass" that is not a text.
    if (!box->contains("tevclass")) return at + ".box: no \"tevclass\" member";
    for (auto it = box->begin(); it != box->end(); ++it) {
      std::string why = attr_problem(it.key(), it.value());
      if (!why.empty()) return at + ".box." + it.key() + ": " + why;
    }
  }
  return "";
}

}  // namespace

bool Host::load_file(const std::string& path, std::string* err) {
  std::error_code ec;
  // On Linux a folder can be opened as a stream and fails only when read, so it is caught first to
  // give a clear message.
  if (fs::is_directory(path, ec)) {
    if (err) *err = path + ": is a folder, not a patcher file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (err) *err = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    if (err) *err = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  return load_text(text.str(), path, err);
}

bool Host::load_text(const std::string& text, const std::string& path, std::string* err) {
  CurrentScope scope(this);
  // The old patcher goes before the new text is even parsed, so a failed load leaves the session
  // with no patcher.
  if (impl_->patcher) {
    patcher_free(impl_->patcher);
    impl_->patcher = nullptr;
  }
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser counts bytes from 1 and line_col() takes an offset from 0; a byte of 0 stays 0,
    // as subtracting would wrap round.
    auto [line, col] = line_col(text, e.byte ? e.byte - 1 : 0);
    if (err)
      *err = path + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " +
             parse_reason(e.what());
    return false;
  }
  std::string why = validate(doc);
  if (!why.empty()) {
    if (err) *err = path + ": " + why;
    return false;
  }

  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  impl_->patcher_folder = abs.parent_path().string();
  // The folder is set before any box exists, because patcher_add_box() makes instances that may
  // look for files while they are being made.
  docs_set_patcher_folder(impl_->docs, impl_->patcher_folder);

  Patcher* p = new Patcher;
  p->ob.o_class = host_class("patcher", Kind::patcher);
  p->ob.o_host = &p->book;
  p->book.self = &p->ob;
  p->book.host = this;
  p->name = gensym(fs::path(path).filename().string().c_str());
  p->path = path;
  Json boxes = Json::array();
  Json& pj = doc["patcher"];
  if (pj.contains("boxes")) {
    p->had_boxes = true;
    // The entries are moved out while `pj` still refers into `doc`; moving `doc` into the patcher
    // comes after that.
    boxes = std::move(pj["boxes"]);
    pj["boxes"] = Json::array();  // keeps the member's place for output
  }
  p->root = std::move(doc);
  object_track(&p->ob);
  impl_->patcher = p;
  // Each added box goes on top, so file order becomes stacking order with the first entry at the
  // back. The patcher is already the session's own by now, so code run by a new instance can reach
  // it.
  for (Json& entry : boxes) patcher_add_box(p, std::move(entry));
  return true;
}

Json Host::to_json() const {
  const Patcher* p = impl_->patcher;
  if (!p) return Json();
  Json out = p->root;
  // A file that came without "boxes" gets the member only once it holds a box, while one that had
  // an empty array keeps it. Without a patcher the result is a JSON null.
  if (p->had_boxes || !p->boxes.empty()) {
    Json list = Json::array();
    for (const Box* b : p->boxes) list.push_back(b->entry);
    out["patcher"]["boxes"] = std::move(list);
  }
  return out;
}

// The new text goes to a temporary file beside the old one, which is renamed over it only
// when every byte is on disk; the old file keeps its permissions.
bool Host::save_file(const std::string& path, std::string* err) const {
  if (!impl_->patcher) {
    if (err) *err = path + ": no patcher to save";
    return false;
  }
  // With the replace handler, bytes that are not UTF-8 are written as U+FFFD; the default handler
  // would throw.
  std::string text = to_json().dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  fs::path target(path);
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The temporary file shares the target's folder because rename() cannot cross file systems:
  // "/a/b.tevpat" is first written as "/a/.b.tevpat." plus six characters that mkstemp() fills in,
  // in place, hence the writable buffer.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    if (err) *err = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  mode_t mode;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A new file gets the
    // usual mode, 0644 for a mask of 022, instead of the 0600 that mkstemp() gives.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  size_t done = 0;
  int failure = 0;
  while (done < text.size()) {
    // write() may take only part of the text, so the loop goes on from `done`.
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += (size_t)w;
  }
  // The first failure is the one kept and reported. The descriptor is closed in either case, and
  // the rename runs only if nothing failed before it.
  if (!failure && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && !failure) failure = errno;
  if (!failure && std::rename(name.data(), path.c_str()) != 0) failure = errno;
  if (failure) {
    // The temporary file is removed on failure, and the target still holds its old content.
    unlink(name.data());
    if (err) *err = path + ": cannot write: " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace headless
