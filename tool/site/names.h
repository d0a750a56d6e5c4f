// Names in the addresses of the site: every page's file name is made from a class, help patcher
// or document name so that it is safe (one file name, nothing a name holds can lead outside its
// folder), stable (the same name always gives the same file name) and distinct (two names never
// share one).
#pragma once

#include <string>

namespace cli::site {

// `name` as a file name stem: ASCII letters, digits and "-_.~" are kept (a leading "." is
// encoded, so that no name is hidden or "." or ".."), every other byte is "%XX". A stem too
// long for a file name is cut and given a hash of the whole name.
std::string encode_name(const std::string& name);

// A relative address as an href: the "%" of encoded names written as "%25", so that the
// browser asks for the file whose name holds the "%".
std::string href(const std::string& address);

// The help name of a class: the word an operator class keeps its help patcher under ("+" gives
// "plus"), else the name itself.
std::string help_name(const std::string& cls);

}  // namespace cli::site
