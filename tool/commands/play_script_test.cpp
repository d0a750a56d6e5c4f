// The form of play commands, checked before anything runs: every line of a script is read as
// `play` reads it, and the first that cannot be played is named by its line.
#include <gtest/gtest.h>

#include <string>

#include "tool/commands/commands.h"

namespace {

struct ScriptCase {
  std::string script;
  std::string error;  // "LINE: what"; empty when every line can be played
};

// Twenty-four waits of an hour each.
std::string a_day_of_waits() {
  std::string s;
  for (int i = 0; i < 24; i++) s += "wait 3600000\n";
  return s;
}

const ScriptCase kScripts[] = {
    // Well-formed scripts: comments, blank lines, quoted words, every command.
    {"", ""},
    {"# a comment\n\n   \nloadbang\n", ""},
    {"dblclick\ndblclick 2\nclick quorvane_top_ref\nchoose quorvane_see_menu 0\n", ""},
    {"delete x\nmove x 1.5 -2\nwindow 640 480\nwait 0\nwait 3600000\nprint x text\n", ""},
    {"save \"my page.tevhelp\"\nsave plain.tevhelp\n", ""},
    {"wait 3600000\nwait 3600000\n", ""},
    // The first bad line is named.
    {"click quorvane_top_ref\n# c\njump 3\n", "3: unknown command 'jump'"},
    {"wait 10\nwait -5\nwait x\n", "2: wait: MS must not be negative"},
    {"wait abc", "1: wait: MS 'abc' is not a number"},
    {"wait nan", "1: wait: MS 'nan' is not a number"},
    {"wait inf", "1: wait: MS 'inf' is not a number"},
    {"wait 0x10", "1: wait: MS '0x10' is not a number"},
    {"wait", "1: missing arguments: usage: wait MS"},
    {"wait 3600001", "1: wait: MS is at most 3600000"},
    {"wait 1e300", "1: wait: MS is at most 3600000"},
    {"move quorvane_global_transport 1", "1: missing arguments: usage: move"},
    {"move quorvane_global_transport 1 2y", "1: move: Y '2y' is not a number"},
    {"choose quorvane_see_menu", "1: missing arguments: usage: choose"},
    {"choose quorvane_see_menu 1.5", "1: choose: INDEX '1.5' is not a whole number"},
    {"dblclick 0", "1: dblclick: N counts boxes from 1"},
    {"dblclick x", "1: dblclick: N 'x' is not a whole number"},
    {"click", "1: missing arguments: usage: click VARNAME"},
    {"print quorvane_top_ref", "1: missing arguments: usage: print"},
    {"loadbang now", "1: too many arguments: usage: loadbang"},
    {"window -1 20", "1: window: W and H must not be negative"},
    {"save \"x", "1: unterminated double quote"},
    // Control bytes are shown, not written out raw.
    {std::string("wait 1\0\n", 8), "1: wait: MS '1\\x00' is not a number"},
    {"jump\x1b[2J", "1: unknown command 'jump\\x1b[2J'"},
    // The waits of a session add up to at most a day, checked at the wait that passes it.
    {a_day_of_waits() + "wait 1\n",
     "25: wait: the waits of the session add up to more than 86400000 ms"},
    {a_day_of_waits(), ""},
};

TEST(PlayScript, EveryLineIsCheckedBeforeAnythingRuns) {
  for (const auto& c : kScripts) {
    SCOPED_TRACE(c.script);
    std::string err;
    bool ok = cli::play_check_script(c.script, &err);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << err;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
    }
  }
}

}  // namespace
