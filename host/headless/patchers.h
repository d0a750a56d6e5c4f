// Patchers and their boxes as the host holds them (headless/patchers.cpp: the patcher, its
// stacking order and varname index; headless/boxes.cpp: box attributes and messages).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/headless/objects.h"

namespace headless {

struct Box;

struct Patcher {
  // Sparse, as the host's table of live objects, so that finding a box by its varname (what a
  // class does many times per build) takes one step in nearly every bucket.
  Patcher() { named.max_load_factor(0.25f); }
  t_object ob;
  Book book;
  Json root;                // the document as loaded; "boxes" is rebuilt on output
  std::vector<Box*> boxes;  // stacking order, back to front
  std::unordered_map<t_symbol*, std::vector<Box*>> named;  // varname -> boxes, oldest first
  t_symbol* name = nullptr;                                // file name with its extension
  std::string path;
  bool had_boxes = false;  // the file has a "boxes" member
};

struct Box {
  t_object ob;
  Book book;
  Patcher* patcher = nullptr;
  Json entry;                    // the "boxes" entry: {"box": {attributes...}, ...}
  t_object* instance = nullptr;  // the object of a "newobj" box
  t_symbol* varname = nullptr;
  Json& attrs();
  const Json& attrs() const { return entry.at("box"); }
};

// ---- patchers.cpp
Patcher* as_patcher(const void* x);
t_class* patcher_class();
// Makes a box from its entry, indexes it, makes its instance; the box goes on top.
Box* patcher_add_box(Patcher* p, Json entry);
// Takes the box out of its patcher and frees it and its instance.
void box_delete(Box* b);
Box* patcher_named(const Patcher* p, t_symbol* varname);
// The varname index: a box enters under its "varname" text, and leaves it.
void patcher_index_add(Box* b, const Json& varname);
void patcher_index_remove(Box* b);
void patcher_restack(Box* b, bool front);  // to the front (top) or to the back
t_err patcher_setattr(Patcher* p, t_symbol* name, long argc, const t_atom* argv);
Json patcher_getattr(const Patcher* p, const std::string& name);
void patcher_free(Patcher* p);

// ---- boxes.cpp
Box* as_box(const void* x);
// The host's box class `name` ("comment", "umenu", "newobj", ...), with the messages it takes.
t_class* box_class_named(const std::string& name);
t_err box_setattr(Box* b, t_symbol* name, long argc, const t_atom* argv);
t_err box_message(Box* b, t_symbol* msg, long argc, const t_atom* argv);
// Stores a value as given and reports it to the attribute trace.
void box_store(Box* b, std::string_view name, Json value);
Json box_getattr(const Box* b, const std::string& name);
std::string box_label(const Box* b);  // varname, or "#N"
// Colours are the attributes named "...color" and the two gradient colours.
bool is_color_name(std::string_view name);

}  // namespace headless
