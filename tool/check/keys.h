// Where `check` places the findings about a see-also key: at the key's <seealso> element in the
// reference file of the page's class. And the opt-in rule that a class a page lists lists the
// page's class in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/headless/docs.h"
#include "tool/check/check.h"

namespace cli::check {

// The reference files of one page's session, read only when a finding needs them.
class KeyPlaces {
 public:
  KeyPlaces(headless::Docs* docs, std::string cls);
  ~KeyPlaces();

  // A finding about the key `key` of the page's class, placed at its element; about the page
  // itself (no file) when the reference file or the element cannot be found.
  Finding about(const char* code, const std::string& key, std::string text);

  // Keys of the page's class that name a documented class whose reference information does not
  // list the page's class (compared without regard to ASCII case).
  std::vector<std::string> not_mutual(const std::vector<std::string>& keys);

 private:
  struct Read;
  Read& read();
  headless::Docs* docs_;
  std::string cls_;
  std::unique_ptr<Read> read_;
};

}  // namespace cli::check
