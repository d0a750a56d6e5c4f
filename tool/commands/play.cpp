// quorvane play PATCHER: builds a help page as `build` does, then plays the commands of a script
// and of every --do against it, printing the host's events as JSON lines as they happen.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/headless/file_io.h"
#include "tool/commands/commands.h"
#include "tool/common/common.h"
#include "tool/draw/draw.h"

namespace cli {

namespace {

using headless::Json;

// The longest single wait. The clock runs every callback that falls due, so a wait costs time in
// proportion to its length while the pulse runs; longer spans are played as several waits.
const double kMaxWaitMs = 3600000;
// The longest a whole session may wait, its script and every --do together: one day of virtual
// time. A script of many waits would otherwise play for hours.
const double kMaxSessionWaitMs = 86400000;

// One command, checked for its form before anything runs.
struct Command {
  std::string where;  // "SCRIPT:LINE" or "--do N", for messages
  std::string name;
  std::vector<std::string> args;
  double x = 0, y = 0;  // the numbers of move, window and wait
  long n = 0;           // the number of dblclick and choose
};

struct Syntax {
  const char* name;
  size_t min_args, max_args;
  const char* usage;
};

const Syntax kSyntax[] = {
    {"loadbang", 0, 0, "loadbang"},        {"dblclick", 0, 1, "dblclick [N]"},
    {"click", 1, 1, "click VARNAME"},      {"choose", 2, 2, "choose VARNAME INDEX"},
    {"delete", 1, 1, "delete VARNAME"},    {"move", 3, 3, "move VARNAME X Y"},
    {"window", 2, 2, "window W H"},        {"wait", 1, 1, "wait MS"},
    {"print", 2, 2, "print VARNAME ATTR"}, {"save", 1, 1, "save FILE"},
    {"render", 1, 1, "render FILE"},
};

std::string known_commands() {
  std::string s;
  for (const auto& c : kSyntax) s += (s.empty() ? "" : ", ") + std::string(c.name);
  return s;
}

// Splits on blanks and tabs; a double-quoted run is one word (a file name with blanks).
bool split_words(const std::string& line, std::vector<std::string>* words, std::string* err) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      i++;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        *err = "unterminated double quote";
        return false;
      }
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

// A finite decimal number, the whole word and nothing else.
bool parse_number(const std::string& word, double* out) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') begin++;
  auto [ptr, ec] = std::from_chars(begin, end, *out);
  return ec == std::errc() && ptr == end && begin != end && std::isfinite(*out);
}

bool parse_integer(const std::string& word, long* out) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') begin++;
  auto [ptr, ec] = std::from_chars(begin, end, *out);
  return ec == std::errc() && ptr == end && begin != end;
}

// Checks one line's form and fills `cmd`. false and *err when the line cannot be played; a line
// that is blank or a comment gives true with an empty name.
bool parse_command(const std::string& raw, Command* cmd, std::string* err) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '#') return true;

  std::vector<std::string> words;
  if (!split_words(line, &words, err)) return false;
  cmd->name = words[0];
  cmd->args.assign(words.begin() + 1, words.end());

  const Syntax* syntax = nullptr;
  for (const auto& s : kSyntax)
    if (cmd->name == s.name) syntax = &s;
  if (!syntax) {
    *err = "unknown command '" + cmd->name + "' (known: " + known_commands() + ")";
    return false;
  }
  const auto& a = cmd->args;
  if (a.size() < syntax->min_args || a.size() > syntax->max_args) {
    *err = std::string(a.size() < syntax->min_args ? "missing" : "too many") +
           " arguments: usage: " + syntax->usage;
    return false;
  }

  auto number = [&](size_t i, const char* what, double* out) {
    if (parse_number(a[i], out)) return true;
    *err = cmd->name + ": " + what + " '" + a[i] + "' is not a number";
    return false;
  };
  auto integer = [&](size_t i, const char* what, long* out) {
    if (parse_integer(a[i], out)) return true;
    *err = cmd->name + ": " + what + " '" + a[i] + "' is not a whole number";
    return false;
  };

  if (cmd->name == "dblclick") {
    cmd->n = 1;
    if (!a.empty() && !integer(0, "N", &cmd->n)) return false;
    if (cmd->n < 1 || cmd->n > INT_MAX) {
      *err = "dblclick: N counts boxes from 1 (at most " + std::to_string(INT_MAX) + ")";
      return false;
    }
  } else if (cmd->name == "choose") {
    if (!integer(1, "INDEX", &cmd->n)) return false;
  } else if (cmd->name == "move") {
    if (!number(1, "X", &cmd->x) || !number(2, "Y", &cmd->y)) return false;
  } else if (cmd->name == "window") {
    if (!number(0, "W", &cmd->x) || !number(1, "H", &cmd->y)) return false;
    if (cmd->x < 0 || cmd->y < 0) {
      *err = "window: W and H must not be negative";
      return false;
    }
  } else if (cmd->name == "wait") {
    if (!number(0, "MS", &cmd->x)) return false;
    if (cmd->x < 0) {
      *err = "wait: MS must not be negative";
      return false;
    }
    if (cmd->x > kMaxWaitMs) {
      *err = "wait: MS is at most 3600000 (one hour); split a longer span into several waits";
      return false;
    }
  }
  return true;
}

// Appends the commands of `lines`, each known by `where(i)`. false and *err at the first bad one.
template <typename Where>
bool parse_all(const std::vector<std::string>& lines, Where where, std::vector<Command>* out,
               std::string* err) {
  for (size_t i = 0; i < lines.size(); i++) {
    Command cmd;
    cmd.where = where(i);
    std::string what;
    if (!parse_command(lines[i], &cmd, &what)) {
      *err = cmd.where + ": " + what;
      return false;
    }
    if (!cmd.name.empty()) out->push_back(std::move(cmd));
  }
  return true;
}

// Adds up the waits of `commands` in the order they run. false and *err at the command whose wait
// takes the session past a day.
bool check_session_time(const std::vector<Command>& commands, std::string* err) {
  double total = 0;
  for (const Command& cmd : commands) {
    if (cmd.name != "wait") continue;
    total += cmd.x;
    if (total > kMaxSessionWaitMs) {
      *err = cmd.where +
             ": wait: the waits of the session add up to more than 86400000 ms (one day); play "
             "a longer span as several sessions";
      return false;
    }
  }
  return true;
}

// A script is read whole before anything plays, and only from a regular file opened without
// blocking: a FIFO with no writer or an endless device cannot hang the command.
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* err) {
  constexpr size_t kMaxScriptBytes = 16u << 20;
  std::string text;
  if (!read_input_file(path, kMaxScriptBytes, "the script is too large (more than 16 MiB)", &text,
                       err))
    return false;
  std::istringstream split(text);
  std::string line;
  while (std::getline(split, line)) lines->push_back(line);
  return true;
}

// Texts from files may hold bytes that are not UTF-8; they are replaced, never fatal.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Runs one command. false and *err when it names what the page does not have or cannot be done.
bool run_command(headless::Host& host, const Command& cmd, std::string* err) {
  const auto& a = cmd.args;
  const std::string& name = cmd.name;

  if (name == "loadbang") {
    host.loadbang();
    return true;
  }
  if (name == "dblclick") {
    if (host.dblclick((int)cmd.n)) return true;
    *err = "dblclick: the patcher has no quorvane box number " + std::to_string(cmd.n);
    return false;
  }
  if (name == "window") {
    host.set_window(cmd.x, cmd.y);
    return true;
  }
  if (name == "wait") {
    host.wait(cmd.x);
    return true;
  }
  if (name == "save") {
    std::string why;
    if (host.save_file(a[0], &why)) return true;
    *err = "save: " + why;
    return false;
  }

  if (name == "render") {
    // A still of the page as it is now: the clock does not move, so the buttons show the
    // colour the pulse has reached.
    std::string why;
    if (headless::write_file(a[0], render::to_svg(render::snapshot(host)), &why)) return true;
    *err = "render: " + why;
    return false;
  }

  // Every other command names a box first.
  t_box* box = host.box(a[0]);
  if (!box) {
    *err = name + ": no box is named '" + a[0] + "'";
    return false;
  }
  bool done = true;
  if (name == "click") {
    done = host.click(box);
  } else if (name == "choose") {
    if (host.box_class(box) != "umenu") {
      *err = "choose: box '" + a[0] + "' is a " + host.box_class(box) + ", not a umenu";
      return false;
    }
    done = host.choose(box, cmd.n);
  } else if (name == "delete") {
    done = host.delete_box(box);
  } else if (name == "move") {
    done = host.move_box(box, cmd.x, cmd.y);
  } else if (name == "print") {
    host.emit(
        Json{{"event", "value"}, {"box", a[0]}, {"attr", a[1]}, {"value", host.attr(box, a[1])}});
  }
  if (!done) *err = name + ": the host could not do this with box '" + a[0] + "'";
  return done;
}

}  // namespace

bool play_check_script(const std::string& text, std::string* err) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::vector<Command> commands;
  bool ok = parse_all(
                lines, [](size_t i) { return std::to_string(i + 1); }, &commands, err) &&
            check_session_time(commands, err);
  if (!ok) *err = shown(*err);  // as play prints it
  return ok;
}

namespace {

// The footer of `play --help`: every play command and every trace name.
std::string play_help_footer() {
  std::string s = "Play commands (one a line in a script, or one per --do):\n";
  for (const auto& c : kSyntax) s += std::string("  ") + c.usage + "\n";
  s += "\nTraces (--trace WHAT):\n"
       "  create   a \"create\" event per box made from a creation text\n"
       "  attrs    an \"attr\" event per setting of any attribute\n"
       "  NAME     an \"attr\" event per setting of the attribute NAME (textcolor, rect, ...)\n";
  return s;
}

}  // namespace

int cmd_play(int argc, char** argv) {
  CLI::App app{"Builds a help patcher, then plays commands against it and prints its events.",
               "quorvane play"};
  app.footer(play_help_footer());
  HostFlags flags;
  headless::HostOptions& options = flags.host;
  std::string patcher, script;
  std::vector<std::string> dos, traces;
  app.add_option("PATCHER", patcher, "the help patcher")->required();
  app.add_option("--script", script, "a file of play commands, one a line")->type_name("FILE");
  add_repeatable(app, "--do", dos, "one play command, run after the script")->type_name("COMMAND");
  add_repeatable(app, "--trace", traces, "also print events for: create, attrs, or an attribute")
      ->type_name("WHAT");
  add_host_options(app, flags);
  int status = parse(app, argc, argv);
  if (status >= 0) return status;
  if (patcher.empty()) return usage_error(app, "PATCHER is missing");

  // Every command is checked before the page is loaded, so a bad line costs no partial run.
  std::vector<Command> commands;
  std::string err;
  std::vector<std::string> lines;
  if (!script.empty() && !read_lines(script, &lines, &err)) {
    std::fprintf(stderr, "quorvane play: %s\n", shown(err).c_str());
    return 2;
  }
  if (!parse_all(
          lines, [&](size_t i) { return script + ":" + std::to_string(i + 1); }, &commands, &err) ||
      !parse_all(
          dos, [](size_t i) { return "--do " + std::to_string(i + 1); }, &commands, &err) ||
      !check_session_time(commands, &err)) {
    std::fprintf(stderr, "quorvane play: %s\n", shown(err).c_str());
    return 2;
  }

  for (const auto& t : traces) options.trace.insert(t);
  options.keep_traces = false;  // each is printed as it happens
  if (!finish_host_options(app, flags, working_folder(patcher))) return 2;
  headless::Host host(options);
  host.on_event = [](const Json& e) { std::printf("%s\n", dump(e).c_str()); };

  if (!host.load_file(patcher, &err)) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvane play: %s\n", shown(err).c_str());
    return 2;
  }
  host.loadbang();
  std::fflush(stdout);

  for (const auto& cmd : commands) {
    bool ok = run_command(host, cmd, &err);
    std::fflush(stdout);
    if (!ok) {
      std::fprintf(stderr, "quorvane play: %s: %s\n", shown(cmd.where).c_str(), shown(err).c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace cli
