// The language server in the process: its framing against bad input, positions in both
// encodings, the protocol's answers, and a table of edits of the example documentation whose
// diagnostics are the findings `quorvane check` gives of the same texts saved, at the same
// places.
#include <CLI/CLI.hpp>

#include "tool/lsp/lsp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "host/headless/overlay.h"
#include "host/headless/text.h"
#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using cli::lsp::Channel;
using cli::lsp::Encoding;
using cli::lsp::Json;
using cli::lsp::Position;
using testsupport::TempDir;

// ---- framing ----

struct Pipe {
  // fds[0] is the end the Channel reads, fds[1] the end the test writes; -1 marks an end that is
  // already closed.
  int fds[2];
  // A fatal ASSERT returns from its function, which a constructor does not allow, hence EXPECT.
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  // Skips an end closed by end(), whose number the system may have given to another descriptor
  // since.
  ~Pipe() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // A write may take only part of the bytes, so it loops. It blocks while the pipe is full, so
  // large inputs need a reader running at the same time.
  void put(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = write(fds[1], s.data() + done, s.size() - done);
      ASSERT_GT(n, 0);
      done += (size_t)n;
    }
  }
  // Closing the only write end is what lets the reader see the end of the input; without it
  // Channel::read would wait for ever.
  void end() {
    close(fds[1]);
    fds[1] = -1;
  }
};

// The length counts the bytes of the body, not its characters, as the reader does.
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(LspChannel, BadHeadersAndSizesAreSkippedAndTheStreamGoesOn) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> got;  // "message BODY" or "bad"
  } cases[] = {
      {"two messages", framed("{\"a\":1}") + framed("[]"), {"message {\"a\":1}", "message []"}},
      {"other headers and lower case",
       "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}",
       {"message {}"}},
      {"bare newlines", "Content-Length: 2\n\n{}", {"message {}"}},
      {"no length", "Content-Type: x\r\n\r\n" + framed("{}"), {"bad", "message {}"}},
      {"a length that is no number",
       "Content-Length: -3\r\n\r\n" + framed("{}"),
       {"bad", "message {}"}},
      {"a length too long for any number",
       "Content-Length: 99999999999999999999999\r\n\r\n",
       {"bad"}},
      {"a line that is no header", "garbage\r\n\r\n" + framed("{}"), {"bad", "message {}"}},
      {"cut short", "Content-Length: 10\r\n\r\n{}", {}},
  };
  // A refused header block is taken as having no body, so reading resumes right after its blank
  // line and finds the next message. The 23-digit length is refused by its digit count before any
  // conversion could overflow. In the case cut short, two of ten bytes arrive, so read gives end
  // and nothing is recorded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    // Writing on its own thread lets put() block on a full pipe while this thread empties it.
    std::thread writer([&] {
      p.put(c.input);
      p.end();
    });
    // One Channel per case, since it keeps bytes it has read ahead. The output descriptor is -1
    // because nothing is written.
    Channel ch(p.fds[0], -1);
    std::vector<std::string> got;
    for (;;) {
      std::string body, why;
      auto r = ch.read(&body, &why);
      if (r == Channel::Got::end) break;
      got.push_back(r == Channel::Got::message ? "message " + body : "bad");
      // The string is new on each turn, so a reason found here was set by this very call.
      if (r == Channel::Got::bad) {
        EXPECT_FALSE(why.empty());
      }
    }
    // The thread holds references to the pipe and the case, so it must finish before they go.
    writer.join();
    EXPECT_EQ(got, c.got);
  }
}

TEST(LspChannel, AMessageOverTheLimitIsSkippedWithoutBeingHeld) {
  Pipe p;
  // The limit itself is still accepted; one byte more, 33554433, is the smallest size that is
  // skipped.
  const size_t size = cli::lsp::kMaxMessageBytes + 1;
  std::thread writer([&] {
    p.put("Content-Length: " + std::to_string(size) + "\r\n\r\n");
    std::string chunk(1 << 20, 'x');
    for (size_t left = size; left > 0;) {
      size_t n = std::min(left, chunk.size());
      p.put(chunk.substr(0, n));
      left -= n;
    }
    // A message straight after the big one shows that the skip ends exactly at its last byte: one
    // byte too many or too few would spoil this header.
    p.put(framed("{}"));
    p.end();
  });
  Channel ch(p.fds[0], -1);
  std::string body, why;
  EXPECT_EQ(ch.read(&body, &why), Channel::Got::bad);
  EXPECT_NE(why.find("MiB"), std::string::npos);
  EXPECT_EQ(ch.read(&body, &why), Channel::Got::message);
  EXPECT_EQ(body, "{}");
  writer.join();
}

// ---- positions ----

TEST(LspPositions, CountedInTheClientsUnits) {
  // "a", "é" (2 bytes), "😀" (4 bytes, 2 UTF-16 units), "b"; a second line.
  const std::string text =
      "a\xc3\xa9\xf0\x9f\x98\x80"
      "b\r\nz";
  // Each row is checked in both directions, so it holds only offsets that survive the round trip.
  // Offset 7 lies after 1 + 2 + 4 bytes, which are 1 + 1 + 2 units of UTF-16. Offset 9, between
  // the carriage return and the newline, is left out: offset_of stops before the carriage return
  // and would give 8.
  struct Case {
    size_t offset;
    Position utf16, utf8;
  } cases[] = {
      {0, {0, 0}, {0, 0}}, {1, {0, 1}, {0, 1}},  {3, {0, 2}, {0, 3}},  {7, {0, 4}, {0, 7}},
      {8, {0, 5}, {0, 8}}, {10, {1, 0}, {1, 0}}, {11, {1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    for (auto [enc, pos] : {std::pair{Encoding::utf16, c.utf16}, {Encoding::utf8, c.utf8}}) {
      Position p = cli::lsp::position_of(text, c.offset, enc);
      EXPECT_EQ(p.line, pos.line);
      EXPECT_EQ(p.character, pos.character);
      EXPECT_EQ(cli::lsp::offset_of(text, pos, enc), c.offset);
    }
  }
  // Past the end of a line or of the text: clamped.
  EXPECT_EQ(cli::lsp::offset_of(text, {0, 99}, Encoding::utf16), 8u);
  EXPECT_EQ(cli::lsp::offset_of(text, {9, 0}, Encoding::utf16), text.size());
  // check's places (columns in characters) land where headless::place_in counted them.
  for (size_t off = 0; off <= text.size(); off++) {
    headless::TextPlace at = headless::place_in(text, off);
    size_t back = cli::lsp::offset_of_place(text, at.line, at.col);
    // Columns are compared and not offsets, because offset_of_place lands on a character's start
    // or the line's end, so an offset inside a character need not come back as the same byte.
    EXPECT_EQ(headless::place_in(text, back).col, at.col) << off;
  }
}

// ---- the protocol ----

// A server in the process whose folder is set up as the command sets up its own.
struct Client {
  // Runs the whole handshake, so a test starts with a server that accepts requests. `send` has to
  // be set before the first request, as the answers arrive through it.
  explicit Client(const std::string& folder, bool utf8 = false) : folder_(folder) {
    server = std::make_unique<cli::lsp::Server>(
        [](const std::string& dir, cli::lsp::Setup* setup, std::string* err) {
          // Nothing is parsed into this app and the flags keep their defaults, so no command-line
          // option takes part in the setup.
          CLI::App app{"", "quorvane lsp"};
          cli::HostFlags flags;
          cli::Project project;
          if (!cli::finish_host_options(app, flags, dir, &project)) {
            *err = "no setup";
            return false;
          }
          setup->host = flags.host;
          setup->rules = project.check;
          return true;
        });
    // Messages are kept in order and never removed, so the lookups below search the whole history.
    server->send = [this](const Json& m) { sent.push_back(m); };
    Json caps = Json::object();
    // UTF-8 is offered only on demand. Without the offer the protocol's default, UTF-16, applies,
    // which from_server relies on.
    if (utf8) caps["general"]["positionEncodings"] = {"utf-8", "utf-16"};
    request("initialize", {{"rootUri", uri(folder)}, {"capabilities", caps}});
    notify("initialized", Json::object());
  }
  // `sent` is declared after `server` and would be destroyed first. Ending the server here keeps
  // `sent` alive for anything it might still send.
  ~Client() { server.reset(); }

  // Joins without percent-encoding, so it suits absolute paths of plain characters. diagnostics()
  // compares with the same form.
  static std::string uri(const std::string& path) { return "file://" + path; }

  // The server works within handle(), so the answer is looked for as soon as that returns. Each
  // request takes a new id, which keeps earlier answers in `sent` from matching; null means that
  // none came.
  Json request(const std::string& method, Json params) {
    long id = ++next_;
    server->handle({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (const auto& m : sent)
      if (m.contains("id") && m["id"] == id) return m;
    return nullptr;
  }
  void notify(const std::string& method, Json params) {
    server->handle({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  void open(const std::string& path, const std::string& text) {
    notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri(path)}, {"languageId", "x"}, {"version", 1}, {"text", text}}}});
  }
  // A change without a range replaces the whole document, so the full new text is sent each time.
  void change(const std::string& path, const std::string& text) {
    // The array is built by hand, since the library would read the braces {{"text", text}} as an
    // object while the protocol wants a list of changes.
    Json changes = Json::array();
    changes.push_back({{"text", text}});
    notify("textDocument/didChange", {{"textDocument", {{"uri", uri(path)}, {"version", ++v_}}},
                                      {"contentChanges", changes}});
  }
  // The last diagnostics published for `path` after the pending work, or null when none were.
  Json diagnostics(const std::string& path) {
    // Diagnostics are renewed in flush(), not in handle(), so without this call the last edit
    // would not show.
    server->flush();
    Json last;
    for (const auto& m : sent)
      if (m.value("method", "") == "textDocument/publishDiagnostics" &&
          m["params"]["uri"] == uri(path))
        last = m["params"]["diagnostics"];
    return last;
  }

  std::unique_ptr<cli::lsp::Server> server;
  std::vector<Json> sent;

 private:
  std::string folder_;
  long next_ = 0;
  // Starts at the version open() sends, so the first change carries 2. It is shared by all files,
  // which is enough for each file's versions to grow.
  long long v_ = 1;
};

TEST(LspProtocol, UnknownRequestsAndBadParametersAreAnsweredAndNothingEndsTheServer) {
  TempDir t;
  t.write("quorvane.toml", "root = \".\"\n");
  Client c(t.path().string());
  Json r = c.request("workspace/nosuch", Json::object());
  EXPECT_EQ(r["error"]["code"], -32601);
  // An unknown notification is ignored: nothing is sent.
  size_t before = c.sent.size();
  c.notify("$/nosuch", Json::object());
  c.notify("textDocument/didOpen", {{"textDocument", 3}});  // bad parameters
  // A notification carries no id to answer to, so even one with bad parameters must leave the list
  // unchanged.
  EXPECT_EQ(c.sent.size(), before);
  // The same kind of mistake in a request, a string where an object belongs, does get an error
  // answer.
  r = c.request("textDocument/hover", {{"textDocument", "x"}});
  EXPECT_EQ(r["error"]["code"], -32602);
  // Messages that are no requests.
  c.server->handle(Json::array());
  // An object with neither a method nor an id; the error it causes must be the latest message
  // sent.
  c.server->handle({{"jsonrpc", "2.0"}});
  EXPECT_EQ(c.sent.back()["error"]["code"], -32600);
  // A file that cannot be read and a half-typed text: diagnostics, no end.
  const std::string page = (t.path() / "gone.tevhelp").string();
  // The file is never written to the disk, so the finding can come only from the text the editor
  // sent.
  c.open(page, "{\"patcher\": {\"boxes\": [");
  Json d = c.diagnostics(page);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["code"], "patcher-unusable");
  EXPECT_EQ(c.request("shutdown", nullptr)["result"], nullptr);
  // These parameters are unusable too, yet the code differs from the one for bad parameters above:
  // after "shutdown" the request is refused before they are looked at.
  EXPECT_EQ(c.request("textDocument/hover", Json::object())["error"]["code"], -32600);
  c.notify("exit", nullptr);
  EXPECT_TRUE(c.server->exited());
  // The status is 0 because "shutdown" came before "exit"; the next test leaves it out and gets 1.
  EXPECT_EQ(c.server->exit_status(), 0);
}

TEST(LspProtocol, RequestsBeforeInitializeAreRefused) {
  // The Configure is empty and calling it would throw, which is enough here because no folder is
  // set up without "initialize".
  cli::lsp::Server s(nullptr);
  std::vector<Json> sent;
  s.send = [&](const Json& m) { sent.push_back(m); };
  s.handle({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "textDocument/hover"}, {"params", {}}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["error"]["code"], -32002);
  s.handle({{"jsonrpc", "2.0"}, {"method", "exit"}});
  EXPECT_TRUE(s.exited());
  EXPECT_EQ(s.exit_status(), 1);
}

// Every key that completion offers in the project file is one that read_project takes, so
// that the list cannot drift from the reader.
TEST(LspCompletion, TheProjectFilesKeysAreTheOnesItTakes) {
  TempDir t;
  t.write("quorvane.toml", "root = \".\"\n");
  Client c(t.path().string());
  const std::string toml = (t.path() / "quorvane.toml").string();
  c.open(toml, "\n");
  Json items = c.request("textDocument/completion",
                         {{"textDocument", {{"uri", Client::uri(toml)}}},
                          {"position", {{"line", 0}, {"character", 0}}}})["result"];
  // A lower bound, so that an empty list of keys cannot pass.
  ASSERT_GE(items.size(), 5u);
  std::map<std::string, std::string> tables;  // table -> its lines
  for (const auto& i : items) {
    std::string key = i["label"], table = i["detail"];
    // The detail is either "top level" or the table's name in brackets; cutting one character from
    // each end turns "[name]" into "name".
    table = table == "top level" ? "" : table.substr(1, table.size() - 2);
    // A key that takes a list has to be named here, otherwise it gets the string "x" as its value.
    const std::set<std::string> lists = {"path", "modules", "ignore", "error", "enable"};
    std::string value = key == "warnings-as-errors" ? "true"
                        : lists.count(key)          ? "[]"
                        : key == "base-url"         ? "\"https://example.org/\""
                                                    : "\"x\"";
    // Keys are gathered by table because TOML does not allow the same table header twice.
    tables[table] += key + " = " + value + "\n";
  }
  // The top-level keys go first: in TOML a key after a header belongs to that header's table.
  std::string text = tables[""];
  for (const auto& [name, lines] : tables)
    if (!name.empty()) text += "[" + name + "]\n" + lines;
  fs::path file = t.write("p/quorvane.toml", text);
  cli::Project project;
  std::string err;
  EXPECT_TRUE(cli::read_project(file.string(), &project, &err)) << err << "\n" << text;
}

// ---- diagnostics against check ----

// A copy of the example documentation.
fs::path copy_examples(const TempDir& t, const std::string& name) {
  // Edits go to this copy, so the source tree stays as it is; the copy lives as long as the
  // TempDir.
  fs::path to = t.path() / name;
  fs::copy(fs::path(QUORVANE_SOURCE_DIR) / "examples/docs", to, fs::copy_options::recursive);
  return to;
}

// A finding as both sides give it: "LINE:COL level code: text", the column in characters.
using Seen = std::vector<std::string>;

Seen from_server(const Json& diags, const std::string& text) {
  Seen out;
  for (const auto& d : diags) {
    // The server counts from 0 in UTF-16 units and check from 1 in characters, so the position
    // goes through a byte offset of the text. Behind "é😀" the server has counted 3 units but only
    // 2 characters.
    Position p{d["range"]["start"]["line"], d["range"]["start"]["character"]};
    headless::TextPlace at =
        headless::place_in(text, cli::lsp::offset_of(text, p, Encoding::utf16));
    out.push_back(std::to_string(at.line) + ":" + std::to_string(at.col) + " " +
                  (d["severity"] == 1 ? "error" : "warning") + " " + d["code"].get<std::string>() +
                  ": " + d["message"].get<std::string>());
  }
  // The two sides may list their findings in different orders, so both are sorted before they are
  // compared.
  std::sort(out.begin(), out.end());
  return out;
}

// Reads one JSON object per line and keeps those of `file`. A missing line or column reads as 0.
Seen from_check(const std::string& json_lines, const std::string& file) {
  Seen out;
  std::istringstream in(json_lines);
  for (std::string l; std::getline(in, l);) {
    Json j = Json::parse(l);
    if (!j.contains("file") || j["file"] != file) continue;
    size_t line = j.value("line", 0u), col = j.value("column", 0u);
    std::string text = j["text"];
    if (j["code"] == "patcher-unusable") {
      // The server places what check names in its text.
      std::string head = "cannot load the patcher: " + file + ":";
      if (text.rfind(head, 0) == 0) {
        // Takes the place out of the message: with "3:7: reason" after the file name, line and col
        // become 3 and 7, and the text keeps only the reason behind its opening words.
        std::sscanf(text.c_str() + head.size(), "%zu:%zu", &line, &col);
        text = "cannot load the patcher: " + text.substr(text.find(": ", head.size()) + 2);
      }
    }
    // A finding without a line concerns the file as a whole, which the server shows at the very
    // start.
    if (!line) line = col = 1;
    out.push_back(std::to_string(line) + ":" + std::to_string(col) + " " +
                  j["level"].get<std::string>() + " " + j["code"].get<std::string>() + ": " + text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Edit {
  const char* name;
  const char* file;  // below the documentation folder
  // Only the first occurrence of `from` is replaced; an empty `to` deletes it.
  std::string from, to;
  std::vector<const char*> also_open;  // files opened as they are, whose findings are compared too
};

TEST(LspDiagnostics, EachEditGivesWhatCheckGivesOfTheSameText) {
  const Edit kEdits[] = {
      {"a key that documents nothing",
       "refpages/core/tally.tevref.xml",
       "<seealso name=\"sift\"/>",
       "<seealso name=\"sifter\"/>",
       {"help/core/tally.tevhelp"}},
      {"a digest removed: the open page says so",
       "refpages/core/tally.tevref.xml",
       "<digest>Count the bangs it receives</digest>",
       "",
       {"help/core/tally.tevhelp"}},
      {"a reference file half typed",
       "refpages/core/tally.tevref.xml",
       "</tevref>",
       "<seealso",
       {"help/core/tally.tevhelp"}},
      {"a key that looks like a tutorial",
       "refpages/core/tally.tevref.xml",
       "<seealso name=\"tevchapter12\"/>",
       "<seealso name=\"tevchapter99\"/>",
       {}},
      {"a tutorial that lost its title",
       "tutorials/tevchapter03.tevtut.xml",
       "name=\"Tutorial 3: Counting Things\"",
       "",
       {"refpages/core/tally.tevref.xml"}},
      {"a patcher half typed", "help/core/tally.tevhelp", "\"boxes\": [", "\"boxes\": [ {", {}},
      {"a box moved out of the window",
       "help/core/tally.tevhelp",
       "\"patching_rect\": [20.0, 130.0, 250.0, 150.0]",
       "\"patching_rect\": [20.0, 130.0, 2500.0, 150.0]",
       {}},
      {"a message in other scripts",
       "help/core/tally.tevhelp",
       "\"text\": \"bang\"",
       "\"text\": \"b\xc3\xa9ng \xf0\x9f\x98\x80\"",
       {}},
  };
  size_t found = 0;  // the findings compared, so that the table cannot pass by comparing nothing
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.name);
    TempDir t;
    // The edit of `live` reaches the server only as unsaved text while its file stays unchanged;
    // in `saved` the same edit is written to the disk for check to read.
    fs::path live = copy_examples(t, "live"), saved = copy_examples(t, "saved");
    std::string text = testsupport::read_file(live / e.file);
    size_t at = text.find(e.from);
    // Stops when the examples no longer contain the text to edit, as nothing would be changed
    // then.
    ASSERT_NE(at, std::string::npos);
    std::string edited = text;
    edited.replace(at, e.from.size(), e.to);

    Client c(live.string());
    std::map<std::string, std::string> opened = {{e.file, text}};
    for (const char* f : e.also_open) opened[f] = testsupport::read_file(live / f);
    for (const auto& [f, body] : opened) c.open((live / f).string(), body);
    // Publishes the findings of the unedited texts first, so that the edit has to renew them, also
    // in the other open files.
    c.server->flush();
    c.change((live / e.file).string(), edited);
    // Places are counted in the text the editor now holds; the old text would shift the columns
    // behind the edit.
    opened[e.file] = edited;

    t.write(std::string("saved/") + e.file, edited);
    auto r = testsupport::run_cli({"check", saved.string(), "--json"});
    for (const auto& [f, body] : opened) {
      SCOPED_TRACE(f);
      Json d = c.diagnostics((live / f).string());
      // Null means nothing was published. It would pass for "no findings" in the comparison below,
      // so an open file without findings must still get an empty array.
      EXPECT_TRUE(d.is_array());
      EXPECT_EQ(from_server(d, body), from_check(r.out, (saved / f).string()));
      found += from_check(r.out, (saved / f).string()).size();
    }
  }
  // The bound is on the sum, as many findings in all as there are edits, and not on each edit
  // alone.
  EXPECT_GE(found, std::size(kEdits)) << found;
}

}  // namespace
