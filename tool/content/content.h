// The content of reference and description files beyond what the class reads: the sections of a
// reference file (arguments, inlets, outlets, messages, attributes, examples, discussion) and the
// body of a tutorial or vignette (headings, paragraphs, lists, code, pictures, links, patchers),
// read into plain records with the place of every part, and the problems of their use. The face
// of tool/content/: check and site include this header only. docs/formats.md defines the format.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli::content {

// Where a part begins in its file, from 1; 0 when unknown.
struct Place {
  size_t line = 0, column = 0;
};

// A run of text with its marks. A link names a class or a document key; its own text may be
// empty (the page shows the class's name or the document's title then).
struct Span {
  enum Mark : unsigned { none = 0, em = 1, strong = 2, code = 4 };
  std::string text;
  unsigned marks = none;
  std::string cls, doc;  // at most one is set: a link
  Place at;
  bool link() const { return !cls.empty() || !doc.empty(); }
};
using Inline = std::vector<Span>;
// A run of plain text.
Span plain(std::string text, Place at = {});

struct Block {
  enum Kind { heading, paragraph, list, code, picture, patcher };
  Kind kind = paragraph;
  int level = 2;              // heading: 2 to 6 (the page's title is 1)
  bool ordered = false;       // list
  Inline text;                // heading, paragraph; the caption of a picture or patcher
  std::vector<Inline> items;  // list
  std::string source;         // code: as written, less the common indentation
  std::string src, alt;       // picture, patcher: the file as written; picture: its text
  Place at;
};
using Body = std::vector<Block>;

struct Argument {
  std::string name, type;
  bool optional = false;
  Inline text;
  Place at;
};
struct Port {  // an inlet or an outlet
  std::string number, type;
  Inline text;
  Place at;
};
struct Message {
  std::string name, args, inlet;
  Inline text;
  Place at;
};
struct Attribute {
  std::string name, type, value;  // value: its default
  Inline text;
  Place at;
};
struct Example {
  std::string src;  // the patcher file, as written
  Inline caption;
  Place at;
};

struct Reference {
  std::vector<Argument> arguments;
  std::vector<Port> inlets, outlets;
  std::vector<Message> messages;
  std::vector<Attribute> attributes;
  std::vector<Example> examples;
  Body discussion;
  bool empty() const;
};

struct Document {
  std::string title;  // the root's "name"
  Body body;
};

// A use of the new elements that check reports; `code` is a rule of check's (tool/common).
struct Problem {
  const char* code;
  std::string text;
  Place at;
};

// Reads the sections of a reference file's text. false (with nothing read) only when the text
// is not well-formed XML: the host's reading reports that. Problems of the sections are added
// to *problems when given.
bool read_reference(const std::string& xml, Reference* out, std::vector<Problem>* problems);

// Reads a tutorial's or vignette's text: the root's title and its body. false and *err when
// the text is not well-formed XML.
bool read_document(const std::string& xml, Document* out, std::vector<Problem>* problems,
                   std::string* err);

// What the parts of a file lead to, for the checks that they lead somewhere.
struct Target {
  enum Kind { cls, doc, picture, patcher };
  Kind kind;
  std::string name;
  Place at;
};
std::vector<Target> targets(const Reference& ref);
std::vector<Target> targets(const Body& body);

// The words of every text, one blank between them, for the site's search.
std::string words(const Reference& ref);
std::string words(const Body& body);
std::string words(const Inline& text);

// ---- what `quorvane new` writes, and the texts it leaves for the author to replace

// A reference file for `cls` with every section present as a short example to edit, and, when
// `tutorial` is given, a see-also key of it.
std::string skeleton_reference(const std::string& cls, const std::string& tutorial);
// Tutorial `n` that teaches `cls`: a heading, a paragraph and a link to the class.
std::string skeleton_tutorial(long n, const std::string& cls);
// Whether `text` (white space as any) is one of the placeholders those skeletons hold, for any
// class; *which, when given, gets the placeholder as written for the class "CLASS".
bool is_placeholder(const std::string& text, std::string* which = nullptr);
// The placeholders of a reference file's texts and a document's texts: each text that is one.
struct Placeholder {
  std::string text;
  Place at;
};
std::vector<Placeholder> placeholders(const std::string& xml);

}  // namespace cli::content
