/*
 * Finds the project file for a folder and turns it into a Project. The search climbs from the
 * folder to the nearest file, and gives up if that file could have been written by someone else.
 * Reading goes in a fixed order: a read with a size limit, a scan for overlong keys, the toml++
 * parse, then a walk over the table in which Reader checks types and unknown keys. The scan must
 * come before the parse, since the parser's recursion is what it guards. The first fault ends the
 * reading with one message, and the caller's Project is assigned only after everything succeeded.
 */
#include "tool/common/common.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "host/headless/file_io.h"
#include "host/headless/text.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// No project file comes near this; a larger input (a device, a log named by mistake) is refused.
constexpr size_t kMaxProjectBytes = 1u << 20;

// toml++ makes a dotted key (`a.b.c = 1`, `[a.b.c]`) one level of recursion a part, so a key of
// a few hundred thousand parts would overflow the stack; the nesting of values has its own
// limit in toml++ (256 levels), and keys get the same.
constexpr size_t kMaxKeyParts = 256;

// The byte where the first key of more than kMaxKeyParts parts begins, or npos. Keys stand at
// the start of a line, inside a table header (`[`, `[[`) and after the `{` or `,` of an inline
// table; strings and comments are passed over, so that a dot in them counts for nothing.
size_t overlong_key(std::string_view text) {
  const size_t n = text.size();
  // in_key holds while a key is expected or being read, start stays npos until its first byte, and
  // header says that a ']' ends the key. For "[a.b]" the '[' sets header, 'a' sets start, the dot
  // counts once and ']' leaves the key.
  bool in_key = true, header = false;
  size_t start = std::string::npos, dots = 0;
  std::vector<char> open;  // the brackets of the value being read: '[' or '{'
  auto to_key = [&] {
    in_key = true;
    start = std::string::npos;
    dots = 0;
  };
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '#') {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    // Runs before the quote test below, so a key that begins with a quoted part starts at its
    // quote. The '[' of a table header is passed over: in "  [a.b]" the key starts at column 4.
    if (in_key && start == std::string::npos && c != ' ' && c != '\t' && c != '\r' && c != '\n' &&
        !(c == '[' && open.empty()))
      start = i;
    if (c == '"' || c == '\'') {
      const bool multi = text.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''");
      i += multi ? 3 : 1;
      while (i < n) {
        if (c == '"' && text[i] == '\\') {
          // An escaped quote does not close the text. In single quotes a backslash is an ordinary
          // character, hence the test on c. At the end of the input this may step past n, which
          // both loops take as the end.
          i += 2;
        } else if (text[i] == c) {
          // A long text may have one or two quotes of its own right before the closing three, so a
          // run of up to five is taken at once: four quotes are one of content and three that
          // close. A run of one or two inside a long text is content, and the loop goes on.
          size_t run = 0;
          while (i + run < n && text[i + run] == c && run < (multi ? 5 : 1)) run++;
          i += run;
          if (!multi || run >= 3) break;
        } else if (text[i] == '\n' && !multi) {
          break;  // not closed: the parser says so at its place
        } else {
          i++;
        }
      }
      continue;
    }
    i++;
    if (in_key) {
      // A key of n parts has n - 1 dots, so the 256th dot means 257 parts: a key of exactly 256
      // passes.
      if (c == '.' && ++dots == kMaxKeyParts) return start;
      if (c == '[' && open.empty() && start == std::string::npos) {
        header = true;
      } else if (c == '=' || (c == ']' && header)) {
        // What follows is a value or the rest of a header line. The second ']' of "[[a]]" then
        // finds no open bracket and changes nothing.
        in_key = header = false;
      } else if (c == '}' && !open.empty()) {
        // An inline table that closes where a key could stand, as in "{}". The scan goes back to
        // the value around it.
        open.pop_back();
        in_key = false;
      } else if (c == '\n' && open.empty()) {
        // A blank or unfinished line: the dots counted so far must not run on into the key of the
        // next line.
        to_key();
        header = false;
      }
    } else if (c == '[' || c == '{') {
      open.push_back(c);
      // A list holds values, so its dots do not count; an inline table starts with a key.
      if (c == '{') to_key();
    } else if ((c == ']' || c == '}') && !open.empty()) {
      open.pop_back();
    } else if (c == ',' && !open.empty() && open.back() == '{') {
      // Only a comma directly inside an inline table leads to a key. In "[1.5, 2.5]" the innermost
      // bracket is '[', so the dots of the numbers are never counted.
      to_key();
    } else if (c == '\n' && open.empty()) {
      // With a bracket still open the line break belongs to the value, since a list may run over
      // several lines.
      to_key();
    }
  }
  return std::string::npos;
}

// Checks nodes of the parsed table and copies them out. Each reading method returns false once
// fail() has set the message, and callers must return at once so that the first fault is the one
// reported. The err pointer is borrowed and must outlive the Reader.
class Reader {
 public:
  Reader(const std::string& file, std::string* err) : file_(file), err_(err) {}

  // Returns false in every case, so that callers can write "return fail(...)".
  bool fail(const toml::source_region& at, const std::string& what) {
    *err_ = headless::located(file_, {at.begin.line, at.begin.column}, what);
    return false;
  }

  bool text(const toml::key& key, const toml::node& node, std::string* out) {
    const auto* s = node.as_string();
    if (!s) return fail(node.source(), std::string(key.str()) + ": expected a text");
    *out = s->get();
    return true;
  }

  // Appends as it goes, so the items before a wrong one stay in *out after a failure; read_project
  // then drops the whole Project.
  bool texts(const toml::key& key, const toml::node& node, std::vector<std::string>* out) {
    const auto* list = node.as_array();
    if (!list) return fail(node.source(), std::string(key.str()) + ": expected a list of texts");
    for (const toml::node& item : *list) {
      const auto* s = item.as_string();
      if (!s) return fail(item.source(), std::string(key.str()) + ": expected a list of texts");
      out->push_back(s->get());
    }
    return true;
  }

  // The optional keeps "not given" apart from an explicit false.
  bool flag(const toml::key& key, const toml::node& node, std::optional<bool>* out) {
    const auto* b = node.as_boolean();
    if (!b) return fail(node.source(), std::string(key.str()) + ": expected true or false");
    *out = b->get();
    return true;
  }

  // An http or https address, given "/" at its end.
  bool address(const std::string& name, const toml::node& node, std::string* out) {
    const auto* s = node.as_string();
    if (!s || !web_address(s->get()))
      return fail(node.source(), name + ": expected an http or https address");
    *out = s->get();
    if (!out->ends_with("/")) *out += "/";
    return true;
  }

  bool site(const toml::table& table, SiteSettings* out, const fs::path& folder) {
    for (const auto& [key, node] : table) {
      if (key == "title") {
        if (!text(key, node, &out->title)) return false;
      } else if (key == "description") {
        if (!text(key, node, &out->description)) return false;
      } else if (key == "base-url") {
        if (!address("site.base-url", node, &out->base_url)) return false;
      } else if (key == "external") {
        const auto* list = node.as_array();
        if (!list) return fail(node.source(), "site.external: expected a list of tables");
        for (const toml::node& item : *list) {
          const auto* t = item.as_table();
          if (!t) return fail(item.source(), "site.external: expected a list of tables");
          SiteSettings::External e;
          for (const auto& [k, v] : *t) {
            if (k == "inventory") {
              if (!text(k, v, &e.inventory)) return false;
              // Must come before the join below: folder / "" names the folder itself, which would
              // then pass the test for a missing inventory.
              if (e.inventory.empty())
                return fail(v.source(), "inventory: an empty text names no file");
              if (!fs::path(e.inventory).is_absolute())
                e.inventory = (folder / e.inventory).lexically_normal().string();
              // Taken now because the position lives in the parsed table, which is gone once
              // read_project returns.
              e.place = file_ + ":" +
                        headless::place_text({v.source().begin.line, v.source().begin.column});
            } else if (k == "url") {
              if (!address("site.external.url", v, &e.url)) return false;
            } else {
              return unknown("site.external.", k);
            }
          }
          // Can be judged only after all keys of the table were seen. The place given is that of
          // the table, as the missing key has none.
          if (e.inventory.empty() || e.url.empty())
            return fail(item.source(), "site.external: needs both inventory and url");
          out->external.push_back(std::move(e));
        }
      } else {
        return unknown("site.", key);
      }
    }
    return true;
  }

  bool unknown(const std::string& where, const toml::key& key) {
    return fail(key.source(), "unknown key '" + where + std::string(key.str()) + "'");
  }

  bool rules(const std::string& where, const toml::table& table, check::RuleChoice* out,
             std::vector<check::RuleSettings::Folder>* folders) {
    for (const auto& [key, node] : table) {
      if (key == "ignore") {
        if (!texts(key, node, &out->ignore)) return false;
      } else if (key == "error") {
        if (!texts(key, node, &out->error)) return false;
      } else if (key == "enable") {
        if (!texts(key, node, &out->enable)) return false;
      } else if (key == "warnings-as-errors") {
        if (!flag(key, node, &out->warnings_as_errors)) return false;
      } else if (key == "folders" && folders) {
        const auto* globs = node.as_table();
        if (!globs) return fail(node.source(), where + "folders: expected a table of globs");
        for (const auto& [glob, rules_node] : *globs) {
          const auto* t = rules_node.as_table();
          if (!t)
            return fail(rules_node.source(),
                        where + "folders.\"" + std::string(glob.str()) + "\": expected a table");
          check::RuleSettings::Folder f;
          f.glob = std::string(glob.str());
          if (!rules(where + "folders.\"" + f.glob + "\".", *t, &f.choice, nullptr)) return false;
          folders->push_back(std::move(f));
        }
      } else {
        return unknown(where, key);
      }
    }
    return true;
  }

 private:
  std::string file_;
  std::string* err_;
};

}  // namespace

bool web_address(const std::string& url) {
  size_t host = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
  if (host == 0 || host >= url.size() || url[host] == '/') return false;
  // The unsigned type matters: as negative chars, the bytes of UTF-8 letters would fall below 0x20
  // and be refused.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
        c == '`')
      return false;
  return true;
}

// Returns "" both when there is no file and when the nearest one is refused; *refused, cleared at
// the start, tells the two apart.
std::string find_project_file(const std::string& start, std::string* refused) {
  if (refused) refused->clear();
  std::error_code ec;
  // Made absolute so that parent_path() can climb all the way to the root even from ".". The
  // clean-up is on the text alone and follows no links.
  fs::path dir = fs::absolute(start.empty() ? "." : start, ec).lexically_normal();
  if (ec) return "";
  if (!dir.has_filename()) dir = dir.parent_path();  // "a/b/" as "a/b"
  for (bool first = true;; first = false) {
    fs::path file = dir / kProjectFileName;
    // Looks at the entry itself and not through a link, so a dangling link counts as found and is
    // not silently passed over.
    if (fs::exists(fs::symlink_status(file, ec))) {
      // A file in the folder given reads as the user named that folder.
      std::string named = first
                              ? (fs::path(start.empty() ? "." : start) / kProjectFileName).string()
                              : file.string();
      if (std::string why = headless::why_untrusted(file.string()); !why.empty()) {
        if (refused) *refused = shown(named + ": warning: not used: " + why);
        // A refused file ends the search; a project file further up does not take its place.
        return "";
      }
      return named;
    }
    // Anyone may put a project file into a folder that others may write (/tmp): what lies
    // above it is no part of the tree.
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && headless::others_may_write(st)) return "";
    // The root folder is its own parent, which ends the climb.
    if (dir == dir.parent_path()) return "";
    dir = dir.parent_path();
  }
}

// On failure *project keeps what it held before, since the result is built in a local and moved
// out at the end.
bool read_project(const std::string& file, Project* project, std::string* err) {
  std::string text;
  if (!read_input_file(file, kMaxProjectBytes, "the project file is too large (more than 1 MiB)",
                       &text, err))
    return false;

  if (size_t at = overlong_key(text); at != std::string::npos) {
    *err = headless::located(file, headless::place_in(text, at),
                             "a key of more than " + std::to_string(kMaxKeyParts) + " parts");
    return false;
  }

  toml::table table;
  try {
    // A key given twice is also thrown here, at the place of the second one.
    table = toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    *err = headless::located(file, {e.source().begin.line, e.source().begin.column},
                             std::string(e.description()));
    return false;
  }

  Project p;
  p.file = file;
  fs::path folder = fs::path(file).parent_path();
  p.folder = folder.empty() ? "." : folder.string();
  p.check.base = p.folder;
  // Settles names against the project file's folder, not the current one: "../mods" in
  // /x/proj/quorvane.toml gives /x/mods. Empty and absolute names come back unchanged, and the
  // disk is not consulted.
  auto near_file = [&](const std::string& name) {
    if (name.empty() || fs::path(name).is_absolute()) return name;
    return (folder / name).lexically_normal().string();
  };

  Reader r(file, err);
  for (const auto& [key, node] : table) {
    if (key == "root") {
      if (!r.text(key, node, &p.root)) return false;
      if (p.root.empty()) return r.fail(node.source(), "root: an empty text names no folder");
      p.root = near_file(p.root);
    } else if (key == "path" || key == "modules") {
      auto* list = key == "path" ? &p.paths : &p.modules;
      if (!r.texts(key, node, list)) return false;
      for (auto& f : *list) f = near_file(f);
    } else if (key == "check") {
      const auto* t = node.as_table();
      if (!t) return r.fail(node.source(), "check: expected a table");
      if (!r.rules("check.", *t, &p.check.all, &p.check.folders)) return false;
    } else if (key == "site") {
      const auto* t = node.as_table();
      if (!t) return r.fail(node.source(), "site: expected a table");
      if (!r.site(*t, &p.site, folder)) return false;
    } else {
      return r.unknown("", key);
    }
  }
  *project = std::move(p);
  return true;
}

}  // namespace cli
