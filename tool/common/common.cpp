#include <CLI/CLI.hpp>

#include "tool/common/common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "class/shared/names.h"
#include "host/api/tev.h"
#include "host/headless/file_io.h"
#include "host/headless/text.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using headless::Json;

// The module that makes pages: without it no command can do its work.
const char* const kModuleFile = "quorvane.so";

std::string json_text(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The class of a box the host could not make, when events()[i] is the host's notice of it;
// empty otherwise.
std::string unmade_class(const headless::Host& host, size_t i) {
  headless::ConsoleNotice n = host.notice(i);
  return n.kind == headless::Notice::class_missing ? n.subject : "";
}

// What a parse error of CLI11 means, in this command's words: the option it is about is the
// one whose name its message holds (the longest such name).
std::string describe(const CLI::App& app, const CLI::ParseError& e) {
  const std::string what = e.what();
  const CLI::Option* found = nullptr;
  std::string found_name;
  auto holds = [&](const std::string& name) {
    for (size_t at = what.find(name); at != std::string::npos; at = what.find(name, at + 1)) {
      size_t end = at + name.size();
      if ((at == 0 || what[at - 1] == ' ') &&
          (end == what.size() || what[end] == ' ' || what[end] == ':'))
        return true;
    }
    return false;
  };
  for (const CLI::Option* o : app.get_options()) {
    std::string name = o->get_name();
    if (name.empty() || name.size() <= found_name.size()) continue;
    // Some messages name an option without its dashes.
    std::string bare = name.substr(
        name.find_first_not_of('-') == std::string::npos ? 0 : name.find_first_not_of('-'));
    if (!holds(name) && !holds(bare)) continue;
    found = o;
    found_name = name;
  }
  if (!found) return "the options cannot be read as given";
  if (dynamic_cast<const CLI::RequiredError*>(&e)) return found_name + " is missing";
  if (dynamic_cast<const CLI::ValidationError*>(&e))
    return found_name + " is given a value it does not take";
  if (found->get_expected_max() == 0) return found_name + " takes no value";
  if (found->count() > 1 && found->get_expected_max() == 1 &&
      found->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw)
    return found_name + " is given more than once";
  return found_name + " needs a value";
}

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "" : ", ") + i;
  return s;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&](const char* form, unsigned value) {
    char buf[16];  // room for any unsigned value in either form
    std::snprintf(buf, sizeof buf, form, value);
    out += buf;
  };
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = headless::utf8_sequence(text, i, &c);
    if (n == 0) {
      escape("\\x%02x", (unsigned char)text[i++]);  // a byte that is no character (0x9b)
      continue;
    }
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c == 0x7f)
      escape("\\x%02x", c);
    else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x200e || c == 0x200f ||
             (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
      escape("\\u%04x", c);  // C1 controls, line separators, marks that reorder the text
    else
      out.append(text, i, n);
    i += n;
  }
  return out;
}

void add_host_options(CLI::App& app, HostFlags& flags) {
  app.add_option("--root", flags.host.root, "resource root (R51:), default $QUORVANE_ROOT")
      ->type_name("DIR");
  add_repeatable(app, "--path", flags.host.paths, "folder searched after the patcher's")
      ->type_name("DIR");
  add_repeatable(app, "--modules", flags.host.modules, "folder of object class modules")
      ->type_name("DIR");
  app.add_option("--config", flags.config, "the project file (default: quorvane.toml upward)")
      ->type_name("FILE");
  add_switch(app, "--no-config", flags.no_config, "read no project file");
}

CLI::Option* add_repeatable(CLI::App& app, const std::string& name,
                            std::vector<std::string>& values, const std::string& help) {
  return app.add_option(name, values, help + " (repeatable)")
      ->allow_extra_args(false)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* add_switch(CLI::App& app, const std::string& name, bool& value,
                        const std::string& help) {
  return app.add_flag(name, value, help)->disable_flag_override();
}

std::string executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

bool finish_host_options(const CLI::App& app, HostFlags& flags, const std::string& start,
                         Project* out) {
  headless::HostOptions& o = flags.host;
  if (flags.no_config && !flags.config.empty()) {
    usage_error(app, "--config excludes --no-config");
    return false;
  }
  Project project;
  if (!flags.no_config) {
    std::string file = flags.config;
    if (file.empty()) {
      std::string refused;
      file = find_project_file(start.empty() ? "." : start, &refused);
      if (!refused.empty()) std::fprintf(stderr, "%s\n", shown(refused).c_str());
    }
    std::string err;
    if (!file.empty() && !read_project(file, &project, &err)) {
      fail(app, err);
      return false;
    }
  }

  // What the command line gives wins over the project file, which wins over the environment.
  std::vector<std::pair<std::string, std::string>> folders;  // what names it, the folder
  const std::string from_file = project.file + ": ";
  if (!o.root.empty()) {
    folders.push_back({"--root ", o.root});
  } else if (!project.root.empty()) {
    o.root = project.root;
    folders.push_back({from_file + "root ", o.root});
  } else if (const char* env = std::getenv("QUORVANE_ROOT"); env && *env) {
    o.root = env;
    folders.push_back({"QUORVANE_ROOT=", o.root});
  }
  if (o.paths.empty()) {
    o.paths = project.paths;
    for (const auto& p : o.paths) folders.push_back({from_file + "path ", p});
  } else {
    for (const auto& p : o.paths) folders.push_back({"--path ", p});
  }
  if (o.modules.empty()) {
    // A module folder of the project file, and each module in it, runs code: only the user's
    // own (or root's), which no one else may write, is used.
    for (const auto& p : project.modules) {
      std::error_code ec;
      std::string why = fs::is_directory(p, ec) ? headless::why_untrusted(p) : "";
      if (!why.empty()) {
        std::string line = project.file + ": warning: modules " + p + ": not used: " + why;
        std::fprintf(stderr, "%s\n", shown(line).c_str());
        continue;
      }
      o.modules.push_back(p);
      o.guarded_modules.insert(p);
      folders.push_back({from_file + "modules ", p});
    }
  } else {
    for (const auto& p : o.modules) folders.push_back({"--modules ", p});
  }
  for (const auto& [what, folder] : folders) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
      fail(app, what + folder + ": not a folder");
      return false;
    }
  }

  // The module lies beside the command in its build folder, and where the install rules put
  // it relative to an installed command.
  const fs::path exe_dir = executable_dir();
  o.modules.push_back(exe_dir.string());
  o.modules.push_back((exe_dir / QUORVANE_MODULE_DIR_FROM_BIN).lexically_normal().string());
  bool module = false;
  for (const auto& dir : o.modules) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(dir) / kModuleFile, ec)) module = true;
  }
  if (!module) {
    fail(app, std::string("no module ") + kModuleFile + " in " + joined(o.modules) +
                  " (give its folder with --modules)");
    return false;
  }
  // A command's run is over long before a help author edits a file again.
  o.follow_changes = false;
  if (out) *out = std::move(project);
  return true;
}

int parse(CLI::App& app, int argc, char** argv) {
  // Words the command does not know are named below, in this command's own words.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help prints what was asked for; a usage error is one line on stderr.
    if (e.get_exit_code() == 0) return app.exit(e);
    return usage_error(app, describe(app, e));
  }
  // A value that is itself the name of an option was meant as that option: the value is missing
  // ("--script --root DIR").
  std::set<std::string> names;
  for (const CLI::Option* o : app.get_options()) {
    std::string all = o->get_name(false, true);
    for (size_t at = 0; at <= all.size();) {
      size_t comma = all.find(',', at);
      if (comma == std::string::npos) comma = all.size();
      names.insert(all.substr(at, comma - at));
      at = comma + 1;
    }
  }
  for (const CLI::Option* o : app.get_options()) {
    if (o->get_expected_max() == 0 || o->get_positional()) continue;
    for (const std::string& value : o->results())
      if (names.count(value)) return usage_error(app, o->get_name() + " needs a value");
  }
  for (const std::string& word : app.remaining()) {
    if (word == "--") continue;  // the end of the options, kept by CLI11 among the extras
    if (word.size() > 1 && word[0] == '-') return usage_error(app, "unknown option '" + word + "'");
    return usage_error(app, "unexpected argument '" + word + "'");
  }
  return -1;
}

int usage_error(const CLI::App& app, const std::string& what) {
  const std::string& name = app.get_name();
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(), shown(what).c_str(), name.c_str());
  return 2;
}

int fail(const CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), shown(what).c_str());
  return 2;
}

std::string console_line(const Json& e) {
  if (!e.is_object() || e.value("event", "") != "console") return "";
  std::string out;
  if (e.contains("source") && e["source"].is_string())
    out = shown(e["source"].get<std::string>()) + ": ";
  if (e.contains("kind") && e["kind"] == "error") out += "error: ";
  // The lines of a text each shown as a terminal line, the further ones indented.
  std::string text = json_text(e.contains("text") ? e["text"] : Json());
  for (size_t at = 0;;) {
    size_t end = text.find('\n', at);
    out += shown(std::string_view(text).substr(at, end - at));
    if (end == std::string::npos) break;
    out += "\n  ";
    at = end + 1;
  }
  return out + "\n";
}

void print_console_line(const Json& e) {
  std::string line = console_line(e);
  if (!line.empty()) std::fputs(line.c_str(), stderr);
}

std::string page_report(headless::Host& host, const std::string& page) {
  auto documented = [](const std::string& cls) {
    return object_refpage_get_class_info_fromclassname(gensym(cls.c_str())) != nullptr;
  };
  // The classes of unmade boxes, asked about before the events are read: asking may read the
  // reference files and so add console lines, which are left out (a broken reference file the
  // page never read is no part of its report).
  const size_t session = host.events().size();
  std::set<std::string> unmade;
  for (size_t i = 0; i < session; i++)
    if (std::string cls = unmade_class(host, i); !cls.empty()) unmade.insert(cls);
  std::set<std::string> silent;
  for (const auto& cls : unmade)
    if (cls != names::kClassName && documented(cls)) silent.insert(cls);

  // The page's class, when a quorvane box built the page.
  std::string name = fs::path(page).filename().string();
  const std::string ext = names::kHelpExtension;
  bool built = false;
  for (t_box* b : host.boxes()) {
    std::string text = json_text(host.attr(b, "text"));
    if (host.box_object(b) && text.substr(0, text.find_first_of(" \t\n")) == names::kClassName)
      built = true;
  }
  std::string missing;
  if (built && name.size() > ext.size() && name.ends_with(ext)) {
    std::string cls = name.substr(0, name.size() - ext.size());
    if (!documented(cls)) {
      std::vector<std::string> searched = {host.patcher_folder()};
      for (const auto& p : host.options().paths) searched.push_back(p);
      std::string where = "in " + joined(searched);
      if (host.options().root.empty())
        where += " (no resource root: give --root or set QUORVANE_ROOT)";
      else
        where += ", " + host.options().root;
      missing = page + ": warning: no reference information for the class \"" + cls + "\" " +
                where + "; the page shows placeholders\n";
    }
  }

  std::string out;
  std::set<std::string> warned;
  for (size_t i = 0; i < session; i++) {
    const Json& e = host.events()[i];
    if (e.value("event", "") != "console") continue;
    if (std::string cls = unmade_class(host, i); !cls.empty()) {
      if (silent.count(cls) || !warned.insert(cls).second) continue;
      out += page + ": warning: no module provides the class " + cls +
             ", and no reference information documents it (the box is kept)\n";
      continue;
    }
    out += console_line(e);
  }
  return out + missing;
}

bool write_stdout(const std::string& text, std::string* err) {
  bool ok =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!ok) *err = "standard output: cannot write";
  return ok;
}

bool read_input_file(const std::string& path, size_t limit, const std::string& too_large,
                     std::string* text, std::string* err) {
  headless::ReadFailure why;
  if (headless::read_regular(path, limit, text, &why)) return true;
  switch (why.what) {
    case headless::ReadFailure::folder:
      *err = path + ": cannot read: it is a folder";
      break;
    case headless::ReadFailure::not_regular:
      *err = path + ": not a regular file";
      break;
    case headless::ReadFailure::too_large:
      *err = path + ": " + too_large;
      break;
    default:
      *err = path + ": cannot read: " + std::strerror(why.err);
      break;
  }
  return false;
}

}  // namespace cli
