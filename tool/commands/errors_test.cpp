// The lines a command prints when it stops on an error escape the names and texts they quote:
// a file name or an argument that holds a control character reaches the terminal as an escape,
// never as the raw byte that would start a control sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_cli;
using testsupport::TempDir;

// "\x1b]0;" sets a terminal's title, U+009B (0xc2 0x9b) starts a control sequence.
const std::string kName = "x\x1b]0;t\x07y\xc2\x9b";
const std::string kShown = "x\\x1b]0;t\\x07y\\u009b";

TEST(ErrorLines, EscapeWhatTheyQuote) {
  TempDir t;
  const std::string odd = (t.path() / kName).string();
  const std::string odd_shown = (t.path().string() + "/") + kShown;
  fs::create_directories(t.path() / "empty" / kName);
  t.write("plain/" + kName, "not a folder");
  t.write("docs/help/p.tevhelp", "{}");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string expected;  // a part of standard error
    int status;
  } cases[] = {
      {"an unknown command", {kName}, "unknown command '" + kShown + "'", 2},
      {"an unknown option", {"check", "--" + kName}, kShown, 2},
      {"a project file that is missing", {"check", "--config", odd, "docs"}, odd_shown, 2},
      {"a folder without pages (a warning)",
       {"check", (t.path() / "empty" / kName).string()},
       kShown + ": no help patcher",
       0},
      {"new into a file",
       {"new", "blip", "--docs", (t.path() / "plain" / kName).string()},
       kShown + ": not a folder",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run_cli(c.args, t.path().string());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;
  }
}

}  // namespace
