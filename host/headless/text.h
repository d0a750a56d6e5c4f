// Texts, atoms and numbers as they enter the host's JSON.
#pragma once

#include <string>
#include <string_view>

#include "host/api/types.h"
#include "host/headless/host.h"

namespace headless {

// The length of the UTF-8 sequence at s[i] (its code point in *code when given), or 0 when the
// bytes there are not one.
size_t utf8_sequence(std::string_view s, size_t i, char32_t* code = nullptr);
// The length of the longest prefix of `s` that is UTF-8.
size_t utf8_prefix(std::string_view s);
// `s` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(const std::string& s);
// True when the arrays and objects of a JSON text nest deeper than `limit` (brackets outside
// strings), with *at the offset of the bracket that goes too deep: such a text is refused
// before it is parsed, as parsing, copying and writing a value recurse once a level.
bool json_too_deep(std::string_view text, size_t limit, size_t* at = nullptr);

// Where byte `pos` of `text` stands, as editors show it: line and column from 1, the column
// counted in characters (UTF-8 sequences), so that accented text before a fault still points
// at it. A `pos` past the end stands at the end.
struct TextPlace {
  size_t line = 1, col = 1;
};
TextPlace place_in(const std::string& text, size_t pos);
// "LINE:COL", and "FILE:LINE:COL: what": the one form of every located problem of an input file.
std::string place_text(TextPlace at);
std::string located(const std::string& file, TextPlace at, const std::string& what);
// An atom as a JSON value and as a text.
Json atom_json(const t_atom& a);
std::string atom_text(const t_atom& a);
Json number_json(double v);  // an integer when v is whole and small, else a float
bool atom_is_number(const t_atom& a);
bool all_numbers(long argc, const t_atom* argv, long n);  // exactly n atoms, all numbers
Json number_array(long argc, const t_atom* argv);         // the atoms as an array of floats
std::string joined_text(long argc, const t_atom* argv);   // the atoms' texts, space-separated
// The member `key` of an object, appended (null) at the end when it has none; the key is
// compared where it is, without a string made of it first.
Json& member_of(Json::object_t& object, std::string_view key);

}  // namespace headless
