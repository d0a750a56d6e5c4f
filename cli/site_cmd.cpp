// quorvane site DOCS -o OUT: the whole documentation tree as a static site.
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/site.h"

namespace cli {

namespace {

// One finding per line; control characters are escaped so that no text can forge a line.
std::string one_line(const std::string& s) {
  std::string r;
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; where char is signed
  // they would be negative and count as below 0x20. A newline becomes the four characters \x0a.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    } else {
      r += (char)c;
    }
  }
  return r;
}

}  // namespace

int cmd_site(int argc, char** argv) {
  CLI::App app{"Makes the whole documentation under DOCS a static site in OUT.", "quorvane site"};
  site::Options options;
  HostFlags flags;
  std::string out;
  app.add_option("DOCS", options.docs, "folder of help patchers (searched recursively)")
      ->required();
  app.add_option("-o,--output", out, "the folder of the site (made anew; replaces an old site)")
      ->required();
  app.add_option("-j,--jobs", options.jobs, "pages built at once")->check(CLI::Range(1, 1024));
  add_host_options(app, flags);
  int status = parse(app, argc, argv);
  // A negative status means that the command goes on; any other value is already the exit code.
  if (status >= 0) return status;

  std::error_code ec;
  if (!std::filesystem::is_directory(options.docs, ec))
    return fail(app, options.docs + ": not a folder");
  if (!finish_host_options(app, flags, options.docs)) return 2;
  // Copied only after finish_host_options has completed the flags, since check_output and
  // make_site both read the root from options.host.
  options.host = flags.host;
  std::string err;
  // Checked before the pages are made, so a refused folder costs no build.
  if (!site::check_output(out, options, &err)) {
    std::fprintf(stderr, "quorvane site: %s\n", err.c_str());
    return 2;
  }

  site::Site made = site::make_site(options);
  for (const auto& f : made.failed)
    std::fprintf(stderr, "%s: error: the page cannot be built: %s\n", one_line(f.file).c_str(),
                 one_line(f.text).c_str());
  for (const auto& f : made.broken)
    std::fprintf(stderr, "%s: error: %s\n", one_line(f.file).c_str(), one_line(f.text).c_str());
  // Findings do not stop the writing: a help patcher that failed has a page saying why.
  if (!site::write_site(made, out, &err, options.jobs)) {
    std::fprintf(stderr, "quorvane site: %s\n", err.c_str());
    return 2;
  }
  // 1 means the site was written but has findings, 2 that the run stopped with an error.
  return made.broken.empty() && made.failed.empty() ? 0 : 1;
}

}  // namespace cli
