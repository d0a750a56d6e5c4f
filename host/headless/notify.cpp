// Notification links between objects, and the name spaces that make an object attachable.
#include <vector>

#include "host/api/tev.h"
#include "host/headless/notify.h"
#include "host/headless/objects.h"
#include "host/headless/session.h"

namespace headless {

void links_drop(t_object* x) {
  Book* b = book_of(x);
  if (!b) return;
  for (t_object* server : b->attached.list())
    if (Book* sb = book_of(server)) sb->clients.erase(x);
  for (t_object* client : b->clients.list())
    if (Book* cb = book_of(client)) cb->attached.erase(x);
  b->attached.clear();
  b->clients.clear();
}

// Clients are called from a copy of the list: a client may detach itself, or others, inside
// its notification, and one that is no longer a client when its turn comes is skipped.
void notify_clients(t_object* sender, t_symbol* msg, void* data) {
  Book* b = book_of(sender);
  if (!b || b->clients.empty()) return;
  std::vector<t_object*> clients = b->clients.list();
  t_symbol* name = b->reg_name;
  for (t_object* c : clients) {
    Book* now = book_of(sender);
    if (!now) return;  // the sender was freed by a client
    if (!now->clients.contains(c) || !object_alive(c)) continue;
    send_notify(c, name, msg, sender, data);
  }
}

void registry_drop(t_object* x) {
  Book* b = book_of(x);
  if (!b || !b->registered) return;
  if (b->host) {
    auto& reg = session_of(*b->host).registry;
    for (auto it = reg.begin(); it != reg.end();) {
      if (it->second == x)
        it = reg.erase(it);
      else
        ++it;
    }
  }
  b->registered = false;
}

}  // namespace headless

using namespace headless;

t_err object_attach_byptr(void* client, void* obj) {
  Book* cb = book_of(client);
  Book* ob = book_of(obj);
  if (!cb || !ob) return ERR_INVALID_PTR;
  if (!ob->registered || ob->dying || cb->dying) return ERR_GENERIC;
  t_object* c = static_cast<t_object*>(client);
  t_object* o = static_cast<t_object*>(obj);
  if (!ob->clients.insert(c)) return ERR_NONE;
  cb->attached.insert(o);
  return ERR_NONE;
}

t_err object_detach_byptr(void* client, void* obj) {
  Book* cb = book_of(client);
  Book* ob = book_of(obj);
  if (!cb || !ob) return ERR_NOT_FOUND;
  t_object* c = static_cast<t_object*>(client);
  t_object* o = static_cast<t_object*>(obj);
  if (!ob->clients.erase(c)) return ERR_NOT_FOUND;
  cb->attached.erase(o);
  return ERR_NONE;
}

// A name that another object holds in the same name space is refused (null), so that no
// registration can silently take another's place.
void* object_register(t_symbol* name_space, t_symbol* name, void* obj) {
  Book* b = book_of(obj);
  if (!b || !name_space || !name || b->dying) return nullptr;
  t_object* o = static_cast<t_object*>(obj);
  if (b->host) {
    auto& reg = session_of(*b->host).registry;
    auto key = std::make_pair(name_space, name);
    auto it = reg.find(key);
    if (it != reg.end() && it->second != o) return nullptr;
    reg[key] = o;
  }
  if (!b->registered) {
    b->name_space = name_space;
    b->reg_name = name;
  }
  b->registered = true;
  return obj;
}
