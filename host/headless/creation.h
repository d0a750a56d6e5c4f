// Words of creation texts, and the objects of "newobj" boxes made from their text.
#pragma once

#include <string>
#include <vector>

#include "host/api/types.h"
#include "host/headless/host.h"

namespace headless {

struct Box;

struct Token {
  std::string text;
  bool quoted = false;
};
std::vector<Token> tokenize(const std::string& text);
// A word as a JSON value: an integer, a float ("10.", "0.5") or a text.
Json token_value(const Token& t);
// A word as an atom, with the same rules.
t_atom token_atom(const Token& t);
// Makes the instance of a "newobj" box from its text; posts an error when no module has it.
void box_instantiate(Box* b);

}  // namespace headless
