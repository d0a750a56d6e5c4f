// Texts, atoms and numbers as they enter the host's JSON.
#pragma once

#include <string>

#include "headless/host.h"
#include "host/types.h"

namespace headless {

// `s` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(const std::string& s);
// An atom as a JSON value and as a text.
Json atom_json(const t_atom& a);
std::string atom_text(const t_atom& a);
Json number_json(double v);  // an integer when v is whole and small, else a float
bool atom_is_number(const t_atom& a);
bool all_numbers(long argc, const t_atom* argv, long n);  // exactly n atoms, all numbers
Json number_array(long argc, const t_atom* argv);         // the atoms as an array of floats
std::string joined_text(long argc, const t_atom* argv);   // the atoms' texts, space-separated

}  // namespace headless
