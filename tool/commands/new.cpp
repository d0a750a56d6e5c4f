// quorvane new CLASS [--docs DIR] [--tutorial N]: the files of a new class's documentation, each
// where the example documentation keeps it: DIR/refpages/CLASS.tevref.xml (a reference file to
// fill in), DIR/help/CLASS.tevhelp (a help patcher with a quorvane box and room for examples)
// and, with --tutorial N, DIR/tutorials/tevchapterNN.tevtut.xml. A project file DIR/quorvane.toml
// naming DIR as the resource root is written too when no project file applies to DIR yet.
// Nothing that exists is ever replaced.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "class/shared/names.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using headless::Json;

// A class name becomes file names and see-also keys: one plain name, nothing a path could read.
bool usable_class(const std::string& name, std::string* why) {
  if (name.empty())
    *why = "CLASS is empty";
  else if (name.find('/') != std::string::npos)
    *why = "CLASS must not contain \"/\"";
  else if (name[0] == '.' || name[0] == '-')
    *why = "CLASS must not begin with \".\" or \"-\"";
  else if (name.size() > 200)
    *why = "CLASS is longer than 200 bytes";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == ' ')
      *why = "CLASS must not contain blanks or control characters";
  return why->empty();
}

std::string xml_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string reference_text(const std::string& cls, const std::string& tutorial) {
  std::string c = xml_escaped(cls);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tevref class=\"" + c + "\">\n";
  s += "  <digest>What " + c + " does, in one line</digest>\n";
  s += "  <description>What " + c +
       " does and how to use it: its inlets and outlets, its "
       "arguments and the messages it takes.</description>\n";
  s += "  <!-- Related classes, tutorials and vignettes, in the order of the menu:\n"
       "  <seealso name=\"another-class\"/> -->\n";
  if (!tutorial.empty()) s += "  <seealso name=\"" + tutorial + "\"/>\n";
  return s + "</tevref>\n";
}

std::string patcher_text(const std::string& cls) {
  auto box = [](Json members) { return Json{{"box", std::move(members)}}; };
  Json boxes = Json::array();
  boxes.push_back(box({{"tevclass", "newobj"},
                       {"text", "quorvane"},
                       {"patching_rect", {20.0, 120.0, 60.0, 22.0}}}));
  boxes.push_back(box({{"tevclass", "comment"},
                       {"text", "Examples of " + cls + " go here."},
                       {"patching_rect", {20.0, 220.0, 300.0, 20.0}},
                       {"fontname", "Arial"},
                       {"fontsize", 12.0}}));
  Json doc = {
      {"patcher",
       {{"rect", {100.0, 100.0, 640.0, 480.0}}, {"boxes", boxes}, {"lines", Json::array()}}}};
  return doc.dump(2) + "\n";
}

std::string tutorial_text(long n, const std::string& cls) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chapter name=\"Tutorial " +
         std::to_string(n) + ": " + xml_escaped(cls) + "\">\n  <section>What this tutorial " +
         "teaches, step by step.</section>\n</chapter>\n";
}

// Creates `path` with `text`; never replaces anything (O_EXCL), and removes what it made when
// the write fails.
bool create_new(const fs::path& path, const std::string& text, std::string* err) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    *err = path.parent_path().string() + ": cannot make the folder: " + ec.message();
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    *err = path.string() + ": cannot write: " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *err = path.string() + ": cannot write: " + std::strerror(w < 0 ? errno : ENOSPC);
      close(fd);
      unlink(path.c_str());
      return false;
    }
    done += (size_t)w;
  }
  if (close(fd) != 0) {
    *err = path.string() + ": cannot write: " + std::strerror(errno);
    unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int cmd_new(int argc, char** argv) {
  CLI::App app{
      "Writes the reference file and the help patcher of a new class (and a tutorial), "
      "never replacing a file.",
      "quorvane new"};
  std::string cls, docs = ".", tutorial;
  app.add_option("CLASS", cls, "the class to document")->required();
  app.add_option("--docs", docs, "the documentation folder, a resource root (default: .)")
      ->type_name("DIR");
  app.add_option("--tutorial", tutorial, "also write tutorial number N (tevchapterNN)")
      ->type_name("N");
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  if (cls.empty() && app.count("CLASS") == 0) return usage_error(app, "CLASS is missing");
  std::string why;
  if (!usable_class(cls, &why)) return usage_error(app, why);
  long n = 0;
  std::string key;
  if (!tutorial.empty() || app.count("--tutorial")) {
    const char* end = tutorial.data() + tutorial.size();
    auto [ptr, ec] = std::from_chars(tutorial.data(), end, n);
    if (ec != std::errc() || ptr != end || n < 1 || n > 9999)
      return usage_error(app, "--tutorial needs a number from 1 to 9999, not '" + tutorial + "'");
    char name[32];
    std::snprintf(name, sizeof name, "tevchapter%02ld", n);
    key = name;
  }
  if (docs.empty()) return usage_error(app, "--docs needs a folder name");
  std::error_code ec;
  if (fs::exists(docs, ec) && !fs::is_directory(docs, ec))
    return fail(app, docs + ": not a folder");

  fs::path dir = docs;
  std::vector<std::pair<fs::path, std::string>> files = {
      {dir / "refpages" / (cls + names::kReferenceExtension), reference_text(cls, key)},
      {dir / "help" / (cls + names::kHelpExtension), patcher_text(cls)},
  };
  if (!key.empty())
    files.push_back({dir / "tutorials" / (key + ".tevtut.xml"), tutorial_text(n, cls)});
  // A project file spares every later command its --root.
  if (find_project_file(docs).empty())
    files.push_back({dir / kProjectFileName,
                     "# The documentation of this folder: quorvane "
                     "commands run here need no --root.\nroot = \".\"\n"});

  // All or nothing: a file that exists already stops the command before anything is written.
  for (const auto& [path, text] : files)
    if (fs::exists(fs::symlink_status(path, ec)))
      return fail(app, path.string() + ": exists already; nothing was written");
  std::vector<fs::path> written;
  for (const auto& [path, text] : files) {
    std::string err;
    if (!create_new(path, text, &err)) {
      for (const auto& w : written) fs::remove(w, ec);
      return fail(app, err);
    }
    written.push_back(path);
  }
  for (const auto& w : written) std::printf("wrote %s\n", w.c_str());
  return 0;
}

}  // namespace cli
