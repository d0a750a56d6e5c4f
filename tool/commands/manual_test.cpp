// The manual page (docs/quorvane.1), the command reference (docs/commands.md) and the bash
// completion (packaging/quorvane.bash) against what the command itself says: every command of
// `quorvane --help`, every option of each `quorvane COMMAND --help` and every play command has
// its place in all three.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::read_file;
using testsupport::run_cli;

const std::string kManPage = std::string(QUORVANE_SOURCE_DIR) + "/docs/quorvane.1";
const std::string kReference = std::string(QUORVANE_SOURCE_DIR) + "/docs/commands.md";
const std::string kCompletion = std::string(QUORVANE_SOURCE_DIR) + "/packaging/quorvane.bash";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The commands a --help lists: the first word of each indented line under a heading that
// names commands ("commands:", "Subcommands:").
std::vector<std::string> help_commands(const std::string& help) {
  std::vector<std::string> out;
  bool in_list = false;
  for (const std::string& line : lines_of(help)) {
    if (!line.empty() && line[0] != ' ') {
      in_list = line.back() == ':' && line.find("ommands") != std::string::npos;
      continue;
    }
    std::string t = trimmed(line);
    if (in_list && !t.empty() && t[0] != '-') out.push_back(t.substr(0, t.find_first_of(" \t")));
  }
  return out;
}

// The option names a --help lists: the comma-separated names that begin an indented line
// ("-o,--output TEXT", "--json").
std::vector<std::string> help_options(const std::string& help) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(help)) {
    if (line.empty() || line[0] != ' ') continue;
    std::string t = trimmed(line);
    if (t.empty() || t[0] != '-') continue;
    std::istringstream names(t.substr(0, t.find_first_of(" \t=")));
    for (std::string name; std::getline(names, name, ',');)
      if (name.size() > 1 && name[0] == '-') out.push_back(name);
  }
  return out;
}

// The play commands, as the command names them when it meets one it does not know.
std::vector<std::string> play_commands() {
  auto r = run_cli({"play", "none.tevhelp", "--do", "no-such-command"});
  const std::string mark = "(known: ";
  size_t at = r.err.find(mark);
  if (at == std::string::npos) return {};
  std::string list = r.err.substr(at + mark.size());
  list = list.substr(0, list.find(')'));
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');) out.push_back(trimmed(name));
  return out;
}

// The man page as the words of its tagged paragraphs (the line after each ".TP"), by section:
// ".SH NAME" and ".SS NAME" each start one, named NAME. Roff escapes of the source are undone.
std::map<std::string, std::set<std::string>> man_tags() {
  std::map<std::string, std::set<std::string>> tags;
  std::string section, text = read_file(kManPage);
  for (const char* esc : {"\\-", "\\fB", "\\fI", "\\fR", "\\fP", "\\&"}) {
    for (size_t at; (at = text.find(esc)) != std::string::npos;)
      text.replace(at, std::string(esc).size(), std::string(esc) == "\\-" ? "-" : "");
  }
  bool tag_next = false;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0) {
      section = trimmed(line.substr(4));
      tags[section];
    } else if (tag_next) {
      std::istringstream words(line);
      words.ignore(line.size(), ' ');  // the font macro
      for (std::string w; words >> w;) {
        size_t a = w.find_first_not_of("\"[,"), b = w.find_last_not_of("\"],");
        if (a != std::string::npos) tags[section].insert(w.substr(a, b - a + 1));
      }
    }
    tag_next = line == ".TP";
  }
  return tags;
}

// The command reference by section: the text under each "## NAME" heading, keyed by its first
// word; the text before the first of them (the common options) under "".
std::map<std::string, std::string> reference_sections() {
  std::map<std::string, std::string> sections;
  std::string section;
  for (const std::string& line : lines_of(read_file(kReference))) {
    if (line.rfind("## ", 0) == 0) {
      std::string title = trimmed(line.substr(3));
      section = title.substr(0, title.find(' '));
      sections[section];
      continue;
    }
    sections[section] += line + "\n";
  }
  return sections;
}

// Whether TEXT names WORD as a whole word: "-o" in "`-o OUT`", not in "--output" or "a-o".
bool names(const std::string& text, const std::string& word) {
  auto part_of_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool starts = at == 0 || !part_of_word(text[at - 1]);
    bool ends = at + word.size() == text.size() || !part_of_word(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The words the completion offers for the words typed so far (the last one being completed), in
// a folder that holds a folder "sub" and a file "sum.tevhelp".
std::set<std::string> completions(const std::vector<std::string>& words) {
  std::string script = "source '" + kCompletion + "'\nCOMP_WORDS=(";
  for (const auto& w : words) script += " '" + w + "'";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\nf=$(complete -p quorvane | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')"
            "\n\"$f\" quorvane \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\""
            "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  testsupport::TempDir tmp;
  auto file = tmp.write("complete.sh", script);
  tmp.write("sum.tevhelp", "{}");
  tmp.write("sub/page.tevhelp", "{}");
  std::set<std::string> out;
  FILE* p =
      popen(("cd '" + tmp.path().string() + "' && bash --norc --noprofile '" + file.string() + "'")
                .c_str(),
            "r");
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string word = buf;
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty()) out.insert(word);
  }
  pclose(p);
  return out;
}

std::vector<std::string> commands() {
  auto r = run_cli({"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto out = help_commands(r.out);
  EXPECT_FALSE(out.empty()) << r.out;
  return out;
}

TEST(Manual, EveryCommandHasItsSubsectionAndEveryOptionItsParagraph) {
  auto tags = man_tags();
  ASSERT_TRUE(tags.count("COMMANDS")) << kManPage;
  ASSERT_TRUE(tags.count("OPTIONS")) << kManPage;
  const auto& common = tags["OPTIONS"];
  for (const std::string& option : help_options(run_cli({"--help"}).out))
    EXPECT_TRUE(common.count(option))
        << "quorvane " << option << ": no .TP paragraph under .SH OPTIONS";
  for (const std::string& command : commands()) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(tags.count(command)) << "no .SS " << command << " in " << kManPage;
    auto r = run_cli({command, "--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto options = help_options(r.out);
    if (command != "help") {
      EXPECT_FALSE(options.empty()) << r.out;
    }
    for (const std::string& option : options)
      EXPECT_TRUE(tags[command].count(option) || common.count(option))
          << option << ": no .TP paragraph under .SS " << command << " or .SH OPTIONS";
  }
}

TEST(Manual, EveryPlayCommandHasItsParagraph) {
  auto plays = play_commands();
  ASSERT_FALSE(plays.empty());
  auto tags = man_tags();
  for (const std::string& play : plays)
    EXPECT_TRUE(tags["play"].count(play)) << play << ": no .TP paragraph under .SS play";
}

TEST(CommandReference, NamesEveryCommandOptionAndPlayCommandInItsSection) {
  auto sections = reference_sections();
  const std::string& common = sections[""];
  for (const std::string& option : help_options(run_cli({"--help"}).out))
    EXPECT_TRUE(names(common, option))
        << option << ": not named before the first section of " << kReference;
  for (const std::string& command : commands()) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(sections.count(command)) << "no \"## " << command << "\" in " << kReference;
    for (const std::string& option : help_options(run_cli({command, "--help"}).out))
      EXPECT_TRUE(names(sections[command], option) || names(common, option))
          << option << ": not named under \"## " << command << "\" nor among the common options of "
          << kReference;
  }
  for (const std::string& play : play_commands())
    EXPECT_TRUE(names(sections["play"], "`" + play)) << play << ": not named under \"## play\"";
}

TEST(Completion, OffersEveryCommandOptionAndPlayCommand) {
  auto offered = completions({"quorvane", ""});
  for (const std::string& command : commands()) {
    EXPECT_TRUE(offered.count(command)) << "quorvane <TAB>: no " << command;
    auto options = completions({"quorvane", command, "-"});
    for (const std::string& option : help_options(run_cli({command, "--help"}).out))
      EXPECT_TRUE(options.count(option)) << "quorvane " << command << " -<TAB>: no " << option;
  }
  auto plays = completions({"quorvane", "play", "page.tevhelp", "--do", ""});
  for (const std::string& play : play_commands())
    EXPECT_TRUE(plays.count(play)) << "quorvane play --do <TAB>: no " << play;
}

TEST(Completion, OffersFoldersAndFilesWhereOptionsTakeThem) {
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> expected;
  } cases[] = {
      {{"quorvane", "ch"}, {"check"}},
      {{"quorvane", "render", "p.tevhelp", "--o"}, {"--output"}},
      {{"quorvane", "check", "--root", "su"}, {"sub"}},  // a folder, not the file beside it
      {{"quorvane", "build", "p.tevhelp", "-o", "su"}, {"sub", "sum.tevhelp"}},
      {{"quorvane", "play", "p.tevhelp", "--trace", "a"}, {"attrs"}},
      {{"quorvane", "help", "r"}, {"render"}},
  };
  for (const auto& c : cases) {
    std::string typed;
    for (const auto& w : c.words) typed += w + " ";
    SCOPED_TRACE(typed);
    EXPECT_EQ(completions(c.words), c.expected);
  }
}

}  // namespace
