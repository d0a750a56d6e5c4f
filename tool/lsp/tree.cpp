/*
 * Answers questions about the documentation through a host session opened on an empty patcher. The
 * constructor loads that patcher under a path in the given folder and gathers the folders to scan.
 * Class queries go to the session's docs, while documents() walks the folders itself and reads a
 * title from the head of each file. definition() tries the classes first, then passes candidate
 * file names to locate().
 */
#include "tool/lsp/tree.h"

#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "host/api/tev.h"
#include "host/headless/overlay.h"
#include "tool/common/common.h"

namespace cli::lsp {

namespace fs = std::filesystem;

namespace {

// A patcher with nothing in it: the session only answers questions.
const char kEmptyPatcher[] = R"({"patcher":{"rect":[0,0,100,100],"boxes":[],"lines":[]}})";

// More of a description file is not read for its title.
constexpr size_t kTitleBytes = 64 * 1024;

std::string head_of(const std::string& path) {
  std::string real = headless::real_path(path);
  // Overlay text wins over the file on disk. It is looked up by the real path, or by the path as
  // given when that comes back empty.
  if (auto text = headless::overlay_find(real.empty() ? path : real))
    return text->text.substr(0, kTitleBytes);
  std::ifstream in(path, std::ios::binary);
  std::string out(kTitleBytes, '\0');
  in.read(out.data(), (std::streamsize)out.size());
  // Cut to what was read: a 300-byte file leaves 300 characters, and one that cannot be opened
  // leaves an empty string.
  out.resize((size_t)std::max<std::streamsize>(0, in.gcount()));
  return out;
}

}  // namespace

std::string document_title(const std::string& text) {
  pugi::xml_document doc;
  // A text cut short still gives its root's attributes.
  doc.load_buffer(text.data(), text.size());
  pugi::xml_node root = doc.document_element();
  return root ? root.attribute("name").as_string() : "";
}

Lookup::Lookup(const headless::HostOptions& options, const std::string& folder) {
  host_ = std::make_unique<headless::Host>(options);
  std::string err;
  host_->load_text(kEmptyPatcher, (fs::path(folder) / "quorvane-lsp.tevpat").string(), &err);
  // Order matters: documents() keeps the first file of a given name, so this folder wins over the
  // other paths, and the root comes last.
  folders_.push_back(folder);
  for (const auto& p : options.paths) folders_.push_back(p);
  if (!options.root.empty()) folders_.push_back(options.root);
}

Lookup::~Lookup() = default;

std::vector<headless::DocsClass> Lookup::classes() { return headless::docs_classes(host_->docs()); }

std::optional<headless::DocsClass> Lookup::cls(const std::string& name) {
  return headless::docs_class(host_->docs(), name);
}

std::vector<headless::RefProblem> Lookup::problems() {
  return headless::docs_problems(host_->docs());
}

std::vector<Document> Lookup::documents() {
  std::vector<Document> out;
  std::set<std::string> seen;
  for (const auto& folder : folders_) {
    for (bool vignette : {false, true}) {
      const std::string ext = vignette ? names::kVignetteExtension : names::kTutorialExtension;
      std::vector<TreeProblem> unread;
      for (const auto& path : files_below(folder, ext, &unread)) {
        std::string name = fs::path(path).filename().string();
        std::string key = name.substr(0, name.size() - ext.size());
        // Names are compared with their extension, so a tutorial and a vignette sharing a key are
        // both listed, while a same-named file in a later folder is dropped.
        if (key.empty() || !seen.insert(name).second) continue;
        out.push_back({key, document_title(head_of(path)), path, vignette});
      }
    }
  }
  return out;
}

std::string Lookup::locate(const std::string& name) {
  // The longest name let through has MAX_PATH_CHARS - 1 characters, which leaves room for the
  // terminating zero copied below.
  if (name.empty() || name.size() >= MAX_PATH_CHARS) return "";
  char buf[MAX_PATH_CHARS];
  std::memcpy(buf, name.c_str(), name.size() + 1);
  t_pathid path = 0;
  t_fourcc type = 0;
  if (locatefile_extended(buf, &path, &type, nullptr, 0)) return "";
  char full[MAX_PATH_CHARS];
  if (path_topathname(path, buf, full)) return "";
  return full;
}

std::string Lookup::definition(const std::string& key) {
  if (key.empty()) return "";
  if (auto c = cls(key)) return c->path;
  if (auto c = cls(names::lower_ascii(key))) return c->path;
  // The first name found wins, so a tutorial hides a vignette or help patcher of the same key.
  // Only the help patcher is tried again in lower case.
  for (const std::string& name :
       {key + names::kTutorialExtension,
        std::string(names::kVignetteFolder) + key + names::kVignetteExtension,
        key + names::kVignetteExtension, key + names::kHelpExtension,
        names::lower_ascii(key) + names::kHelpExtension}) {
    std::string found = locate(name);
    if (!found.empty()) return found;
  }
  return "";
}

}  // namespace cli::lsp
