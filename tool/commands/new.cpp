// quorvane new CLASS [--docs DIR] [--tutorial N]: the files of a new class's documentation, each
// where the example documentation keeps it: DIR/refpages/CLASS.tevref.xml (a reference file to
// fill in), DIR/help/CLASS.tevhelp (a help patcher with a quorvane box and room for examples)
// and, with --tutorial N, DIR/tutorials/tevchapterNN.tevtut.xml. A project file DIR/quorvane.toml
// naming DIR as the resource root is written too when no project file applies to DIR yet.
// Nothing that exists is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "class/shared/names.h"
#include "host/headless/file_io.h"
#include "host/headless/text.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"
#include "tool/content/content.h"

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
  for (size_t i = 0; i < name.size() && why->empty();) {
    char32_t c;
    size_t n = headless::utf8_sequence(name, i, &c);
    if (n == 0)
      *why = "CLASS is not UTF-8 text";
    else if (c < 0x20 || c == 0x7f || c == ' ' || (c >= 0x80 && c <= 0x9f))
      *why = "CLASS must not contain blanks or control characters";
    i += n ? n : 1;
  }
  return why->empty();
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

// Creates the file `name` with `text` in the folder open as `dir` (`path` names it in messages);
// never replaces anything (O_EXCL) nor follows a link, and removes what it made when the write
// fails.
bool create_new(int dir, const std::string& name, const fs::path& path, const std::string& text,
                std::string* err) {
  int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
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
      unlinkat(dir, name.c_str(), 0);
      return false;
    }
    done += (size_t)w;
  }
  if (close(fd) != 0) {
    *err = path.string() + ": cannot write: " + std::strerror(errno);
    unlinkat(dir, name.c_str(), 0);
    return false;
  }
  return true;
}

// The folder `sub` of the folder open as `docs` ("" for `docs` itself), made when missing and
// opened without following a link, so that nothing is written outside DOCS through one.
headless::Fd open_folder(int docs, const std::string& sub, const fs::path& path, std::string* err) {
  if (sub.empty()) return headless::Fd(fcntl(docs, F_DUPFD_CLOEXEC, 0));
  if (mkdirat(docs, sub.c_str(), 0755) != 0 && errno != EEXIST) {
    *err = path.string() + ": cannot make the folder: " + std::strerror(errno);
    return headless::Fd();
  }
  headless::Fd fd(openat(docs, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) *err = path.string() + ": cannot open the folder: " + std::strerror(errno);
  return fd;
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
      return usage_error(app,
                         "--tutorial needs a number from 1 to 9999, not '" + shown(tutorial) + "'");
    char name[32];
    std::snprintf(name, sizeof name, "tevchapter%02ld", n);
    key = name;
  }
  if (docs.empty()) return usage_error(app, "--docs needs a folder name");
  std::error_code ec;
  if (fs::exists(docs, ec) && !fs::is_directory(docs, ec))
    return fail(app, docs + ": not a folder");

  // Each file as its folder inside DOCS ("" for DOCS itself), its name and its text.
  struct File {
    std::string folder, name, text;
  };
  std::vector<File> files = {
      {"refpages", cls + names::kReferenceExtension, content::skeleton_reference(cls, key)},
      {"help", cls + names::kHelpExtension, patcher_text(cls)},
  };
  if (!key.empty())
    files.push_back({"tutorials", key + ".tevtut.xml", content::skeleton_tutorial(n, cls)});
  // A project file spares every later command its --root.
  if (find_project_file(docs).empty())
    files.push_back({"", kProjectFileName,
                     "# The documentation of this folder: quorvane "
                     "commands run here need no --root.\nroot = \".\"\n"});
  const fs::path dir = docs;
  auto path_of = [&](const File& f) {
    return f.folder.empty() ? dir / f.name : dir / f.folder / f.name;
  };

  // All or nothing: a file that exists already, or a folder inside DOCS that is a link or no
  // folder, stops the command before anything is written.
  for (const auto& f : files) {
    if (!f.folder.empty()) {
      auto st = fs::symlink_status(dir / f.folder, ec);
      if (fs::is_symlink(st))
        return fail(app, (dir / f.folder).string() +
                             ": is a link, which new does not follow; nothing was written");
      if (fs::exists(st) && !fs::is_directory(st))
        return fail(app, (dir / f.folder).string() + ": not a folder; nothing was written");
    }
    if (fs::exists(fs::symlink_status(path_of(f), ec)))
      return fail(app, path_of(f).string() + ": exists already; nothing was written");
  }
  fs::create_directories(dir, ec);
  headless::Fd top(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return fail(app, docs + ": cannot open the folder: " + std::strerror(errno));
  std::vector<fs::path> written;
  for (const auto& f : files) {
    std::string err;
    headless::Fd folder = open_folder(top.get(), f.folder, dir / f.folder, &err);
    if (!folder || !create_new(folder.get(), f.name, path_of(f), f.text, &err)) {
      for (const auto& w : written) fs::remove(w, ec);
      return fail(app, err);
    }
    written.push_back(path_of(f));
  }
  for (const auto& w : written) std::printf("wrote %s\n", shown(w.string()).c_str());
  return 0;
}

}  // namespace cli
