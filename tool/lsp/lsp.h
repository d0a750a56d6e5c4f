// The language server `quorvane lsp`: the Language Server Protocol (3.17) over standard input
// and output for the files of a documentation tree (help patchers, reference files, tutorial
// and vignette files, the project file). Diagnostics are check's findings of the editor's
// unsaved texts; completion, hover, definitions and document links name what the tree knows.
// The face of tool/lsp/: the other parts include this header only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/headless/host.h"
#include "tool/common/common.h"

namespace cli::lsp {

using headless::Json;

// What the server works with in the folder the editor opened: the host's options and check's
// rule settings, as every command takes them from the project file and its own options.
struct Setup {
  headless::HostOptions host;
  check::RuleSettings rules;
  std::string project_file;  // empty when there is none
};
// Completes `setup` for `folder`; false and *err when the folder's setup cannot be used.
using Configure = std::function<bool(const std::string& folder, Setup* setup, std::string* err)>;

// The largest message taken: a patcher may be 8 MiB, which its escaping in JSON can double.
inline constexpr size_t kMaxMessageBytes = 32u << 20;

// The framing of the protocol: "Content-Length: N" headers, a blank line, N bytes of JSON.
class Channel {
 public:
  Channel(int in, int out) : in_(in), out_(out) {}
  enum class Got {
    message,  // *body holds one message
    bad,      // a header or a size that cannot be used; *why says what; the stream goes on
    end,      // the client went away
  };
  Got read(std::string* body, std::string* why);
  // Whether a message (or part of one) is waiting to be read.
  bool pending();
  // Writes one message; false when the client is gone.
  bool write(const Json& message);

 private:
  bool fill();  // reads more input; false at its end
  bool line(std::string* out);
  int in_, out_;
  std::string buf_;
  size_t at_ = 0;
};

// Positions as the client counts them: the code units of UTF-16 (the protocol's default) or
// bytes (UTF-8, when the client offers it).
enum class Encoding { utf16, utf8 };
struct Position {
  size_t line = 0, character = 0;
};
// The byte offset of a position in `text` (clamped to its line and to the text).
size_t offset_of(const std::string& text, Position p, Encoding e);
// The position of a byte offset of `text`.
Position position_of(const std::string& text, size_t offset, Encoding e);
// The byte offset of a place as check gives it: line and column from 1, the column counted in
// characters.
size_t offset_of_place(const std::string& text, size_t line, size_t column);

// The server as an object: messages in, messages out through `send`, so that tests and
// benchmarks can drive it in the process as the loop of serve() does.
class Server {
 public:
  explicit Server(Configure configure);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Handles one message (a request, a notification or a response); never throws.
  void handle(const Json& message);
  // Renews the diagnostics of what changed since the last call.
  void flush();
  // Whether the client said "exit", and the status the server then ends with.
  bool exited() const;
  int exit_status() const;

  std::function<void(const Json&)> send;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Serves the protocol on the descriptors `in` and `out` until the client says "exit" or goes
// away: 0 after "shutdown" and "exit", 1 otherwise.
int serve(int in, int out, const Configure& configure);

}  // namespace cli::lsp
