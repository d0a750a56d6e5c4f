// Linked lists and dictionaries of the host (host/containers.h).
#include "host/api/containers.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

struct t_linklist {
  std::vector<void*> items;
};

namespace {

struct Entry {
  t_symbol* key;
  t_symbol* sym;       // the value when it is a symbol
  t_dictionary* dict;  // the value when it is a sub-dictionary (owned); null otherwise
};

}  // namespace

struct t_dictionary {
  std::vector<Entry> entries;                   // in insertion order
  std::unordered_map<t_symbol*, size_t> where;  // key -> index into entries
};

t_linklist* linklist_new(void) { return new t_linklist; }

t_atom_long linklist_append(t_linklist* l, void* item) {
  if (!l) return 0;
  l->items.push_back(item);
  return (t_atom_long)l->items.size();
}

t_atom_long linklist_getsize(t_linklist* l) { return l ? (t_atom_long)l->items.size() : 0; }

void* linklist_getindex(t_linklist* l, t_atom_long index) {
  if (!l || index < 0 || (size_t)index >= l->items.size()) return nullptr;
  return l->items[(size_t)index];
}

void linklist_clear(t_linklist* l) {
  if (l) l->items.clear();
}

// A bottom-up merge sort on a copy of the items. Each merge step takes the right item only when
// the comparison puts it strictly before the left one, so equal items keep their order; every
// index stays inside its run whatever the comparison answers, so an inconsistent comparison
// gives some order of the same items and never reads out of bounds.
void linklist_sort(t_linklist* l, long (*cmp)(void* a, void* b)) {
  if (!l || !cmp || l->items.size() < 2) return;
  std::vector<void*> a = l->items;
  std::vector<void*> b(a.size());
  const size_t n = a.size();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n);
      size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = cmp(a[j], a[i]) ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    std::swap(a, b);
  }
  l->items = std::move(a);
}

void linklist_chuck(t_linklist* l) { delete l; }

t_dictionary* dictionary_new(void) { return new t_dictionary; }

void dictionary_free(t_dictionary* d) {
  if (!d) return;
  for (Entry& e : d->entries) dictionary_free(e.dict);
  delete d;
}

// Sets the value of `key`: a new key goes at the end, a present one keeps its place.
static void dictionary_put(t_dictionary* d, t_symbol* key, t_symbol* sym, t_dictionary* dict) {
  auto it = d->where.find(key);
  if (it == d->where.end()) {
    d->where.emplace(key, d->entries.size());
    d->entries.push_back({key, sym, dict});
    return;
  }
  Entry& e = d->entries[it->second];
  if (e.dict != dict) dictionary_free(e.dict);
  e.sym = sym;
  e.dict = dict;
}

static const Entry* dictionary_find(t_dictionary* d, t_symbol* key) {
  if (!d || !key) return nullptr;
  auto it = d->where.find(key);
  return it == d->where.end() ? nullptr : &d->entries[it->second];
}

t_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value) {
  if (!d || !key) return ERR_INVALID_PTR;
  dictionary_put(d, key, value, nullptr);
  return ERR_NONE;
}

// A dictionary cannot hold itself; when the append is refused the value is freed all the same,
// since the caller gave it away (unless it is `d` itself).
t_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_dictionary* value) {
  if (!d || !key || !value || value == d) {
    if (value != d) dictionary_free(value);
    return ERR_INVALID_PTR;
  }
  dictionary_put(d, key, nullptr, value);
  return ERR_NONE;
}

long dictionary_hasentry(t_dictionary* d, t_symbol* key) {
  return dictionary_find(d, key) != nullptr;
}

long dictionary_entryisdictionary(t_dictionary* d, t_symbol* key) {
  const Entry* e = dictionary_find(d, key);
  return e && e->dict;
}

t_err dictionary_getsym(t_dictionary* d, t_symbol* key, t_symbol** value) {
  const Entry* e = dictionary_find(d, key);
  if (!value) return ERR_INVALID_PTR;
  if (!e || e->dict) return ERR_NOT_FOUND;
  *value = e->sym;
  return ERR_NONE;
}

t_err dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_dictionary** value) {
  const Entry* e = dictionary_find(d, key);
  if (!value) return ERR_INVALID_PTR;
  if (!e || !e->dict) return ERR_NOT_FOUND;
  *value = e->dict;
  return ERR_NONE;
}

t_err dictionary_getkeys(t_dictionary* d, long* count, t_symbol*** keys) {
  if (!count || !keys) return ERR_INVALID_PTR;
  *count = 0;
  *keys = nullptr;
  if (!d) return ERR_INVALID_PTR;
  t_symbol** out = new t_symbol*[d->entries.size() + 1];
  for (size_t i = 0; i < d->entries.size(); i++) out[i] = d->entries[i].key;
  out[d->entries.size()] = nullptr;
  *count = (long)d->entries.size();
  *keys = out;
  return ERR_NONE;
}

void dictionary_freekeys(t_dictionary*, long, t_symbol** keys) { delete[] keys; }
