// The reference information the class asks for (host/docs.h): the dictionary of a class from
// the reference files of the search path, one console line per file that cannot be used, and
// the documentation openers.
#include "host/headless/docs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/api/containers.h"
#include "host/api/docs.h"
#include "host/api/symbols.h"
#include "host/headless/console.h"
#include "host/headless/ref_files.h"
#include "host/headless/search_path.h"

namespace headless {

namespace {

t_dictionary* ref_dictionary(const RefFile& ref) {
  t_dictionary* d = dictionary_new();
  if (ref.has_class_attr) dictionary_appendsym(d, gensym("r51object"), gensym(ref.cls.c_str()));
  if (ref.has_digest) dictionary_appendsym(d, gensym("digest"), gensym(ref.digest.c_str()));
  if (ref.has_description)
    dictionary_appendsym(d, gensym("description"), gensym(ref.description.c_str()));
  if (!ref.seealsos.empty()) {
    t_dictionary* s = dictionary_new();
    for (const std::string& k : ref.seealsos) {
      t_symbol* key = gensym(k.c_str());
      dictionary_appendsym(s, key, key);
    }
    dictionary_appenddictionary(d, gensym("seealsos"), s);
  }
  return d;
}

// Brings the reference information up to date: read on first use, and again when a tree of
// the search path changed in a way that touches a reference file. A session on the same
// unchanged trees as the one before takes over what that one read, so that a run of many
// sessions (`quorvane check`) does not read every reference file once per session.
// Dictionaries are made when a class is asked for; those handed out earlier stay valid until
// the session ends. True when the session's reference information was (re)loaded.
bool refs_update(Docs* docs) {
  const std::vector<TreeIndex*>& trees = docs_trees(docs);
  DrainOnce once;
  std::vector<std::uint64_t> gens;
  bool watched = true;
  for (TreeIndex* t : trees) {
    t->sync();
    t->poll();
    gens.push_back(t->generation());
    watched = watched && t->polled_count() == 0;
  }
  if (docs->refs_set && gens == docs->refs_generations) return false;

  std::vector<std::shared_ptr<TreeIndex>> held;
  if (docs->patcher_tree) held.push_back(docs->patcher_tree);
  for (const auto& t : docs->path_trees) held.push_back(t);
  if (docs->root_tree) held.push_back(docs->root_tree);
  // Sessions share the set instead of copying it: a run of many sessions would otherwise copy
  // every reference file's entry once per session.
  std::shared_ptr<const RefSet> set = ref_set_of(trees, std::move(held), gens, watched);
  docs->refs_generations = gens;
  if (docs->refs_set && (set == docs->refs_set || set->state == docs->refs_set->state)) {
    docs->refs_set = std::move(set);
    return false;
  }
  docs->refs_set = std::move(set);
  for (auto& [cls, d] : docs->refs) docs->retired.push_back(d);
  docs->refs.clear();
  return true;
}

// One console line per reference file that was not used. A file that documents a class already
// documented loses nothing and is posted; the others lose their class and are errors.
void refs_post_problems(const Docs* docs) {
  if (!docs->refs_set) return;
  for (const RefProblem& p : docs->refs_set->problems) {
    const bool duplicate = p.kind == RefProblem::Kind::duplicate;
    console_line(Host::current(), duplicate ? "post" : "error", nullptr, p.line(),
                 {duplicate ? Notice::reference_duplicate : Notice::reference_unusable, p.file});
  }
}

void emit_open(const char* what, const char* name) {
  Host* host = Host::current();
  if (!host || !name) return;
  host->emit(Json{{"event", "open"}, {"what", what}, {"name", name}});
}

}  // namespace

std::string RefProblem::what() const { return at ? place_text(*at) + ": " + text : text; }

std::string RefProblem::line() const {
  std::string line = at ? located(file, *at, text) : file + ": " + text;
  return kind == Kind::duplicate ? line + "; not used" : line;
}

std::vector<RefProblem> docs_problems(Docs* docs) {
  if (!docs) return {};
  refs_update(docs);
  return docs->refs_set ? docs->refs_set->problems : std::vector<RefProblem>();
}

std::vector<DocsClass> docs_classes(Docs* docs) {
  std::vector<DocsClass> out;
  if (!docs) return out;
  refs_update(docs);
  if (!docs->refs_set) return out;
  for (const auto& [cls, ref] : docs->refs_set->files) {
    auto path = docs->refs_set->paths.find(cls);
    out.push_back({cls, path == docs->refs_set->paths.end() ? std::string() : path->second,
                   ref->digest, ref->description, ref->seealsos, ref->real});
  }
  std::sort(out.begin(), out.end(),
            [](const DocsClass& a, const DocsClass& b) { return a.cls < b.cls; });
  return out;
}

std::optional<DocsClass> docs_class(Docs* docs, const std::string& cls) {
  if (!docs) return std::nullopt;
  refs_update(docs);
  if (!docs->refs_set) return std::nullopt;
  auto ref = docs->refs_set->files.find(cls);
  auto path = docs->refs_set->paths.find(cls);
  if (ref == docs->refs_set->files.end() || path == docs->refs_set->paths.end())
    return std::nullopt;
  return DocsClass{cls,
                   path->second,
                   ref->second->digest,
                   ref->second->description,
                   ref->second->seealsos,
                   ref->second->real};
}

std::uint64_t docs_layout(Docs* docs) {
  if (!docs) return 0;
  refs_update(docs);
  return docs->refs_set ? docs->refs_set->layout : 0;
}

}  // namespace headless

t_dictionary* object_refpage_get_class_info_fromclassname(t_symbol* name) {
  headless::Docs* docs = headless::current_docs();
  if (!docs || !name || !name->s_name) return nullptr;
  // The class asks while it builds; what a re-read found unusable reaches the console then.
  // docs_problems hands the same list to a caller that reports it itself, so no line is posted
  // for a reading it made.
  if (headless::refs_update(docs)) headless::refs_post_problems(docs);
  auto it = docs->refs.find(name->s_name);
  if (it != docs->refs.end()) return it->second;
  if (!docs->refs_set) return nullptr;
  auto file = docs->refs_set->files.find(name->s_name);
  if (file == docs->refs_set->files.end()) return nullptr;
  const headless::RefFile& ref = *file->second;
  if (!ref.problem.empty() || ref.cls != name->s_name) return nullptr;
  return docs->refs[name->s_name] = headless::ref_dictionary(ref);
}

void classname_openrefpage(const char* name) { headless::emit_open("refpage", name); }

void classname_openhelp(const char* name) { headless::emit_open("help", name); }
