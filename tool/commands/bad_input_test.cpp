// Play scripts that are wrong or hostile: each bad line is named with its place and refused
// before anything runs (exit 2, nothing on standard output); lines of a good form with extreme
// values play to the end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::run_cli;
using testsupport::TempDir;

// A literal with every byte, NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

class BadScripts : public ::testing::Test {
 protected:
  BadScripts() {
    tmp_.write("root/.keep", "");
    Json menu = {{"tevclass", "umenu"}, {"varname", "m"}, {"items", {"a", "b"}}};
    page_ = tmp_.write("pages/abc.tevhelp",
                       testsupport::patcher_json(640, 480, {testsupport::quorvane_box(), menu}))
                .string();
  }
  testsupport::CliResult play(const std::string& script) {
    std::string file = tmp_.write("script.txt", script).string();
    return run_cli({"play", page_, "--root", (tmp_.path() / "root").string(), "--script", file});
  }
  std::string script_path() const { return (tmp_.path() / "script.txt").string(); }

  TempDir tmp_;
  std::string page_;
};

TEST_F(BadScripts, BadLinesAreNamedAndNothingRuns) {
  const struct {
    std::string script;
    const char* where;    // the line named
    const char* message;  // a part of what is wrong
  } cases[] = {
      {"jump 3\n", ":1: ", "unknown command 'jump' (known: loadbang, dblclick,"},
      {"# fine\n\nWAIT 10\n", ":3: ", "unknown command 'WAIT'"},
      {"click\n", ":1: ", "missing arguments: usage: click VARNAME"},
      {"wait\n", ":1: ", "missing arguments: usage: wait MS"},
      {"move m 1\n", ":1: ", "missing arguments: usage: move VARNAME X Y"},
      {"loadbang now\n", ":1: ", "too many arguments: usage: loadbang"},
      {"wait ten\n", ":1: ", "wait: MS 'ten' is not a number"},
      {"wait 0x10\n", ":1: ", "is not a number"},
      {"wait 1e400\n", ":1: ", "is not a number"},
      {"wait nan\n", ":1: ", "is not a number"},
      {"wait inf\n", ":1: ", "is not a number"},
      {"wait 5ms\n", ":1: ", "is not a number"},
      {"wait -1\n", ":1: ", "wait: MS must not be negative"},
      {"wait -0.0001\n", ":1: ", "wait: MS must not be negative"},
      {"wait 3600000.5\n", ":1: ", "wait: MS is at most 3600000"},
      {"wait 1e18\n", ":1: ", "wait: MS is at most 3600000"},
      {"choose m 1.5\n", ":1: ", "choose: INDEX '1.5' is not a whole number"},
      {"choose m 99999999999999999999\n", ":1: ", "is not a whole number"},
      {"dblclick 0\n", ":1: ", "dblclick: N counts boxes from 1"},
      {"dblclick 4294967297\n", ":1: ", "dblclick: N counts boxes from 1"},
      {"window -1 10\n", ":1: ", "window: W and H must not be negative"},
      {"window 10 1e999\n", ":1: ", "is not a number"},
      {"save \"half open.tevhelp\n", ":1: ", "unterminated double quote"},
      {"wait 10\nwait 10\nbogus\n", ":3: ", "unknown command 'bogus'"},
      {bytes("wait\0 10\n"), ":1: ", "unknown command"},
      {"wait \xff\xfe\n", ":1: ", "is not a number"},
      {std::string(1 << 20, 'x') + "\n", ":1: ", "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 40));
    auto r = play(c.script);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // refused before the page is loaded
    EXPECT_NE(r.err.find(script_path() + c.where), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 2000u + (1u << 20));
  }
}

// Good forms with values at their limits: the page plays to the end and every event line is
// JSON. A box the page does not have is named at run time.
TEST_F(BadScripts, ExtremeValuesPlayThrough) {
  auto r = play(
      "wait 0\nwait 3600000\nwindow 0 0\nwindow 1e300 1e300\nmove m -1e300 1e300\n"
      "choose m -2147483649\nchoose m 99999999999\ndblclick 1\nwait 0.0001\n"
      "print m activeindex\nprint m nosuchattr\n");
  ASSERT_EQ(r.status, 0) << r.err;
  size_t lines = 0;
  for (size_t at = 0; at < r.out.size();) {
    size_t nl = r.out.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    EXPECT_TRUE(Json::accept(r.out.substr(at, nl - at)));
    at = nl + 1;
    lines++;
  }
  EXPECT_EQ(lines, 2u);  // the two "value" events

  r = play("wait 10\nclick nosuch\nwait 10\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(script_path() + ":2: click: no box is named 'nosuch'"), std::string::npos)
      << r.err;
}

// Waits that add up to more than a day, in the script or with the --do commands that follow it,
// are refused at the command that passes the day; nothing plays.
TEST_F(BadScripts, MoreThanADayOfWaitsIsRefused) {
  std::string hours;
  for (int i = 0; i < 24; i++) hours += "wait 3600000\n";
  std::string many;
  for (int i = 0; i < 100000; i++) many += "wait 3600000\n";
  const struct {
    std::string script;
    std::vector<std::string> dos;
    std::string where;  // the command named
  } cases[] = {
      {hours + "wait 3600000\n", {}, script_path() + ":25: "},
      {hours + "# a comment\nclick m\nwait 0.001\n", {}, script_path() + ":27: "},
      {many, {}, script_path() + ":25: "},
      {hours, {"click m", "wait 1"}, "--do 2: "},
      {"", std::vector<std::string>(25, "wait 3600000"), "--do 25: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    std::string file = tmp_.write("script.txt", c.script).string();
    std::vector<std::string> args = {"play",     page_, "--root", (tmp_.path() / "root").string(),
                                     "--script", file};
    for (const auto& d : c.dos) {
      args.push_back("--do");
      args.push_back(d);
    }
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvane play: " + c.where +
                         "wait: the waits of the session add up to more than 86400000 ms (one "
                         "day); play a longer span as several sessions\n");
  }
}

// A script that is not a regular file (an endless device, a FIFO that no one writes, a folder)
// is refused at once, as is one over the size bound; nothing plays.
TEST_F(BadScripts, ScriptsThatCannotBeReadAreRefusedAtOnce) {
  fs::path fifo = tmp_.path() / "script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::path big = tmp_.write("big.txt", "loadbang\n");
  fs::resize_file(big, 17u << 20);  // sparse
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {fifo.string(), "not a regular file"},
      {tmp_.path().string(), "cannot read: it is a folder"},
      {big.string(), "the script is too large (more than 16 MiB)"},
      {(tmp_.path() / "none.txt").string(), "cannot read: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r =
        run_cli({"play", page_, "--root", (tmp_.path() / "root").string(), "--script", c.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.path + ": " + c.message), std::string::npos) << r.err;
  }
}

}  // namespace
