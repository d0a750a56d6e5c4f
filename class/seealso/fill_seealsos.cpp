// Fills the see-also menu from the class's related keys: classes, tutorials and vignettes in
// sorted sections, with one entry of menu_items per row.
#include <cstring>
#include <string_view>

#include "class/seealso/seealso.h"
#include "class/shared/text.h"

namespace {

constexpr size_t kEntryText = MAX_ENTRY_CHARS - 1;

// Copies at most kEntryText bytes of `text` into a field of an entry.
void set_field(char* field, const char* text) {
  size_t n = strnlen(text, kEntryText);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// A zeroed entry with its fields set, or null when memory runs out.
t_menu_item* new_item(t_atom_long type, const char* label, const char* name) {
  auto* item = static_cast<t_menu_item*>(sysmem_newptr(sizeof(t_menu_item)));
  if (!item) return nullptr;
  item->type = type;
  set_field(item->label, label);
  set_field(item->name, name);
  return item;
}

void append_item(t_linklist* list, t_menu_item* item) {
  if (item) linklist_append(list, item);
}

void chuck_with_items(t_linklist* list) {
  quorvane_free_entries(list);
  linklist_chuck(list);
}

// Adds a row and the entry that describes it. Without an entry the row is left out too, so
// that entry i still describes row i.
void add_row(t_quorvane* x, t_symbol* row, t_atom_long type, const char* name) {
  if (!x->menu_items) return;
  t_menu_item* item = new_item(type, "", name);
  if (!item) return;
  linklist_append(x->menu_items, item);
  if (x->see_menu) {
    t_atom a;
    atom_setsym(&a, row);
    typedmess(x->see_menu, ps_append, 1, &a);
  }
}

// Adds one section: its header row, then a row per gathered entry. Classes open by their row
// text (`name`), documents by their base name (`label`).
void add_section(t_quorvane* x, t_symbol* header, t_linklist* list, t_atom_long type) {
  t_atom_long n = linklist_getsize(list);
  if (n == 0) return;
  add_row(x, header, ENTRY_NONE, "");
  for (t_atom_long i = 0; i < n; i++) {
    auto* e = static_cast<t_menu_item*>(linklist_getindex(list, i));
    add_row(x, generate_sym_from_string(e->name), type, type == ENTRY_CLASS ? e->name : e->label);
  }
}

bool bytewise_before(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer read as digits, so that numbers of any length compare exactly.
struct Number {
  bool negative = false;
  std::string_view digits;  // without leading zeros; empty for zero
};

// Reads from `text`: blanks skipped, an optional sign, then digits. False when no digit.
bool read_number(std::string_view text, Number* out) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
  if (i == start) return false;
  std::string_view digits = text.substr(start, i - start);
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  out->negative = negative && !digits.empty();
  out->digits = digits;
  return true;
}

bool magnitude_less(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool number_less(const Number& a, const Number& b) {
  if (a.negative != b.negative) return a.negative;
  return a.negative ? magnitude_less(b.digits, a.digits) : magnitude_less(a.digits, b.digits);
}

// Tutorial titles such as "Lesson 12: ..." compare by the number before the colon when the
// words before it agree; all others byte-wise. Prefixes before the colon are read at any length.
bool tutorial_before(const char* a, const char* b) {
  const char* colon_a = std::strchr(a, ':');
  const char* colon_b = std::strchr(b, ':');
  if (!colon_a || !colon_b) return bytewise_before(a, b);
  std::string_view pa(a, (size_t)(colon_a - a));
  std::string_view pb(b, (size_t)(colon_b - b));
  size_t space_a = pa.rfind(' ');
  size_t space_b = pb.rfind(' ');
  if (space_a == std::string_view::npos || space_b == std::string_view::npos)
    return bytewise_before(a, b);
  if (pb.size() < space_a || pa.substr(0, space_a) != pb.substr(0, space_a))
    return bytewise_before(a, b);
  Number na, nb;
  if (!read_number(pa.substr(space_a), &na) || !read_number(pb.substr(space_b), &nb))
    return bytewise_before(a, b);
  return number_less(na, nb);
}

// Sorts one key into the tutorial, vignette or class list. A document whose title cannot be
// read is listed as a class under its lower-cased key.
void gather(const char* key, t_linklist* classes, t_linklist* tutorials, t_linklist* vignettes) {
  const char* title = nullptr;
  if (quorvane_is_tutorial(key) && (title = get_tutorial_name_from_xml(key))) {
    append_item(tutorials, new_item(ENTRY_TUTORIAL, key, title));
    return;
  }
  if (quorvane_is_vignette(key) && (title = get_vignette_name_from_xml(key))) {
    append_item(vignettes, new_item(ENTRY_VIGNETTE, key, title));
    return;
  }
  t_menu_item* item = new_item(ENTRY_CLASS, "", key);
  if (!item) return;
  names::lower_ascii_in_place(item->name);
  linklist_append(classes, item);
}

}  // namespace

long quorvane_object_sort(void* a, void* b) {
  return bytewise_before(static_cast<t_menu_item*>(a)->name, static_cast<t_menu_item*>(b)->name);
}

long quorvane_tutorial_sort(void* a, void* b) {
  return tutorial_before(static_cast<t_menu_item*>(a)->name, static_cast<t_menu_item*>(b)->name);
}

t_symbol* generate_sym_from_string(const char* text) {
  if (std::strcmp(text, ps_dash->s_name) == 0) return ps_minus;
  return gensym(text);
}

// Without a class name, reference information or a see-also entry the menu keeps its rows.
// Keys longer than an entry field are left out: a cut key would open another document.
void quorvane_fill_seealsos(t_quorvane* x) {
  if (!x->objname || !x->objname->s_name || !x->objname->s_name[0]) return;
  t_dictionary* info = object_refpage_get_class_info_fromclassname(x->objname);
  if (!info || !dictionary_hasentry(info, ps_seealsos)) return;

  if (x->see_menu) typedmess(x->see_menu, ps_clear, 0, nullptr);
  quorvane_clear_menu_items(x);

  if (!dictionary_entryisdictionary(info, ps_seealsos)) return;
  t_dictionary* seealsos = nullptr;
  if (dictionary_getdictionary(info, ps_seealsos, &seealsos) || !seealsos) return;
  long count = 0;
  t_symbol** keys = nullptr;
  if (dictionary_getkeys(seealsos, &count, &keys) || !keys) return;

  t_linklist* classes = linklist_new();
  t_linklist* tutorials = linklist_new();
  t_linklist* vignettes = linklist_new();
  for (long i = 0; i < count; i++) {
    if (!keys[i] || !keys[i]->s_name) continue;
    const char* key = keys[i]->s_name;
    if (strnlen(key, MAX_ENTRY_CHARS) > kEntryText) continue;
    gather(key, classes, tutorials, vignettes);
  }
  dictionary_freekeys(seealsos, count, keys);

  linklist_sort(classes, quorvane_object_sort);
  linklist_sort(tutorials, quorvane_tutorial_sort);
  linklist_sort(vignettes, quorvane_object_sort);

  if (linklist_getsize(classes) > 0) {
    add_section(x, ps_menu_objects, classes, ENTRY_CLASS);
    add_row(x, ps_menu_separator, ENTRY_NONE, "");
  }
  add_section(x, ps_menu_tutorials, tutorials, ENTRY_TUTORIAL);
  add_section(x, ps_menu_vignettes, vignettes, ENTRY_VIGNETTE);

  chuck_with_items(classes);
  chuck_with_items(tutorials);
  chuck_with_items(vignettes);
}
