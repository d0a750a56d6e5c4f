// The headless host as its callers see it: the command, the tests and the renderer.
// One Host is one session: one patcher, its boxes and instances, a virtual clock, the console
// and an event log, with its own search path and resource root. Symbols and loaded classes are
// shared by all sessions of the process, as in a real host; they never change a result.
// Only one Host is current at a time: the host interface of host/ acts on the current one.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/api/types.h"
#include "host/headless/file_io.h"

namespace headless {

using Json = nlohmann::ordered_json;

struct Session;  // the state behind a Host (headless/session.h)

// What a console line that the host writes for itself is about. A caller decides by the kind,
// never by the wording, which may change; the lines of the class have no notice.
enum class Notice {
  none,
  class_missing,        // no module provides the class of a box; subject: the class name
  class_made_nothing,   // the class made no object for a box; subject: the class name
  module_unusable,      // a module file that cannot be loaded; subject: its path
  reference_unusable,   // a reference file that cannot be used; subject: the file
  reference_duplicate,  // a second reference file for a class already documented; subject: the file
  clock_stopped,        // callbacks kept falling due at one instant and the clock stopped them
};

struct ConsoleNotice {
  Notice kind = Notice::none;
  std::string subject;
};

struct HostOptions {
  std::string root;                  // the resource root ("R51:"); empty: $QUORVANE_ROOT, else none
  std::vector<std::string> paths;    // --path folders, searched after the patcher's folder
  std::vector<std::string> modules;  // folders searched for CLASS.so; the default folder is added
  // Folders of `modules` (those a project file names) whose modules are loaded only when the
  // module and its folder belong to the user or root and no one else may write them.
  std::set<std::string> guarded_modules;
  std::set<std::string, std::less<>>
      trace;  // "create", "attrs" or attribute names traced as events
  // Whether the searched folders are followed as they change. A one-shot command reads them
  // once instead: watching them costs more than its whole run (closing a process's watches
  // waits several milliseconds for the kernel).
  bool follow_changes = true;
  // Whether events() keeps the traced events ("create", "attr") too. A command that takes them
  // as they happen keeps them out: a long session, or a page of many pulsing instances, would
  // grow the log without end.
  bool keep_traces = true;
};

// The line and column (from 1, columns in characters) of every entry of "patcher.boxes" of a
// patcher text that loads, in file order: the place of each loaded box.
std::vector<std::pair<size_t, size_t>> patcher_box_places(const std::string& text);

class Host {
 public:
  explicit Host(HostOptions options);  // becomes the current host
  ~Host();                             // frees the patcher (every instance) and stops being current
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The current host, or null.
  static Host* current();

  // Reads a patcher file and makes its boxes, an instance for every "newobj" box whose class a
  // module provides. false and *err "FILE:LINE:COL: what is wrong" (or "FILE: what") on bad input;
  // the host then holds no patcher.
  bool load_file(const std::string& path, std::string* err);
  // The same from a text; `path` gives the patcher's name and folder (the file need not exist).
  bool load_text(const std::string& text, const std::string& path, std::string* err);
  // The patcher as a JSON value: the loaded value with every change of the session applied.
  Json to_json() const;
  // to_json() as the text of a patcher file (indented, a newline at the end), made without
  // copying the boxes.
  std::string to_text() const;
  // Writes to_text() to `path` through write_file (headless/file_io.h): an output name by
  // default, or the patcher file itself written over with WriteTo::in_place.
  bool save_file(const std::string& path, std::string* err, WriteTo to = WriteTo::output) const;

  // Messages and user actions, as the play commands name them.
  void loadbang();                      // "loadbang" to every object, in stacking order
  bool dblclick(int n = 1);             // the n-th quorvane box, from 1; false when none
  bool click(t_box* box);               // "mousedown" to the box's clients
  bool choose(t_box* box, long index);  // "activeindex" = index, then "modified" to the clients
  bool delete_box(t_box* box);          // the free notification to its clients, then the box goes
  bool move_box(t_box* box, double x, double y);
  void set_window(double width, double height);
  void wait(double ms);  // advances the virtual clock, running what falls due
  double now() const;    // the host's time in ms, from 0

  // The loaded patcher, or null.
  t_patcher* patcher() const;
  // Boxes in stacking order, from the back to the front (the background flag is an attribute).
  std::vector<t_box*> boxes() const;
  t_box* box(const std::string& varname) const;  // null when no box has it
  std::string box_class(t_box* box) const;       // "comment", "panel", "newobj", ...
  t_object* box_object(t_box* box) const;        // the instance of a "newobj" box, or null
  // An attribute as JSON (number, text, array); null when the box has no such attribute.
  Json attr(t_box* box, const std::string& name) const;
  Json patcher_attr(const std::string& name) const;  // "rect", "bgcolor", "name", ...

  // The event log: every event of the session in order, each a JSON object with "t" and
  // "event" as laid down for `quorvane play`, the traced ones only with keep_traces. `on_event`
  // (when set) sees each as it happens.
  const std::vector<Json>& events() const;
  void clear_events();
  // What the console line at events()[index] is about when the host wrote it for itself;
  // kind none for the class's lines and for every other event.
  ConsoleNotice notice(size_t index) const;
  std::function<void(const Json&)> on_event;
  // When set, sees every attribute a box is given as it is stored, traced or not: for a caller
  // that follows one attribute while the clock runs, without making an event of each setting.
  std::function<void(t_box* box, const std::string& name, const Json& value)> on_attr;

  const HostOptions& options() const;
  // The folder of the loaded patcher file (first on the search path); empty before a load.
  std::string patcher_folder() const;
  // Appends an event: "t" = now() is added in front of its members; on_event sees it.
  void emit(Json event);
  // The session's file layer and documentation (headless/search_path.h).
  struct Docs* docs() const;

 private:
  friend Session& session_of(const Host& host);
  std::unique_ptr<Session> impl_;
};

}  // namespace headless
