// The reader of reference-file sections and description-file bodies: pugixml's tree walked into
// the records of content.h, every element placed at its line and column, and every use the format
// does not know noted as a problem. Nesting is bounded, so that a file nested very deep costs
// neither the stack nor the page.
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <set>

#include "host/headless/text.h"
#include "tool/content/content.h"

namespace cli::content {

namespace {

// Deeper elements than this are read as their text alone.
constexpr int kMaxDepth = 32;

// By default pugixml drops text nodes that are only white space. Keeping them saves the blank
// between two marks, as in <em>a</em> <strong>b</strong>, which would otherwise read "ab". In
// return, the loops over list and section items have to skip blank text themselves.
const unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Walks one parsed file. The depth passed from method to method is what bounds the recursion, so a
// new recursive call has to pass a larger one.
class Reader {
 public:
  Reader(const std::string& xml, std::vector<Problem>* problems) : xml_(xml), out_(problems) {}

  Place at(pugi::xml_node n) const {
    // The offset counts into the buffer the document was parsed from, so xml_ must be that same
    // text. A negative offset means pugixml has none, and the place stays 0, 0.
    ptrdiff_t off = n.offset_debug();
    if (off < 0) return {};
    // The offset is that of the element's name, one past its "<".
    size_t pos = (size_t)off;
    // Only elements step back to their "<"; the offset of a text node already points at the text.
    if (n.type() == pugi::node_element && pos > 0) pos--;
    headless::TextPlace p = headless::place_in(xml_, pos);
    return {p.line, p.col};
  }

  // Does nothing without a list, so the records read are the same whether or not problems are
  // wanted.
  void problem(const char* code, std::string text, pugi::xml_node n) {
    if (out_) out_->push_back({code, std::move(text), at(n)});
  }

  // Attributes other than `known` are noted.
  void only(pugi::xml_node n, std::initializer_list<const char*> known) {
    for (pugi::xml_attribute a : n.attributes()) {
      bool ok = std::any_of(known.begin(), known.end(),
                            [&](const char* k) { return !std::strcmp(k, a.name()); });
      if (!ok)
        problem("content-unknown",
                std::string("<") + n.name() + "> has no attribute \"" + a.name() + "\"", n);
    }
  }

  // The message promises that the text is shown, so a caller has to go on and read the element's
  // content. Where an element is dropped instead, problem() is called with its own message.
  void unknown(pugi::xml_node n, const char* where) {
    problem("content-unknown",
            std::string("unknown element <") + n.name() + "> in " + where + "; its text is shown",
            n);
  }

  // A missing attribute and a blank one both come back as "", and callers test for that to leave
  // the item out. Any other value is returned as written, outer blanks included.
  std::string need(pugi::xml_node n, const char* attr) {
    std::string v = n.attribute(attr).value();
    if (blank(v))
      problem("content-missing-attribute",
              std::string("<") + n.name() + "> without " + attr + ": it is left out", n);
    return blank(v) ? "" : v;
  }

  // ---- inline text

  void add_text(Inline* out, const std::string& t, unsigned marks, pugi::xml_node n) {
    if (t.empty()) return;
    // Neighbouring text with equal marks becomes one span that keeps the place of its first piece:
    // a <u>b</u> c is read as the single span "a b c", since the unknown <u> adds no mark. Nothing
    // is joined to a link, as it would become part of the link's text.
    if (!out->empty() && out->back().marks == marks && !out->back().link()) {
      out->back().text += t;
      return;
    }
    Span s;
    s.text = t;
    s.marks = marks;
    s.at = at(n);
    out->push_back(std::move(s));
  }

  // Marks pass downwards and the spans come out flat, in file order. Nodes other than text and
  // elements, such as comments, add nothing.
  void inline_of(pugi::xml_node parent, Inline* out, unsigned marks, int depth) {
    for (pugi::xml_node c : parent.children()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
        add_text(out, c.value(), marks, c);
      else if (c.type() == pugi::node_element)
        inline_element(c, out, marks, depth);
    }
  }

  // One element inside a text: a mark, a link, or an unknown element read as its text.
  void inline_element(pugi::xml_node c, Inline* out, unsigned marks, int depth) {
    std::string name = c.name();
    // From this depth on there is no further recursion, which is what bounds the stack for marks
    // nested in marks.
    if (depth >= kMaxDepth) {
      add_text(out, c.text().get(), marks, c);
    } else if (name == "em" || name == "i") {
      only(c, {});
      // Marks are bits and add up on the way down: <em><strong>x</strong></em> gives x the marks 1
      // | 2 = 3.
      inline_of(c, out, marks | Span::em, depth + 1);
    } else if (name == "strong" || name == "b") {
      only(c, {});
      inline_of(c, out, marks | Span::strong, depth + 1);
    } else if (name == "code") {
      only(c, {});
      inline_of(c, out, marks | Span::code, depth + 1);
    } else if (name == "link") {
      only(c, {"class", "doc"});
      Span s;
      s.cls = c.attribute("class").value();
      s.doc = c.attribute("doc").value();
      s.marks = marks;
      s.at = at(c);
      // A link is a single span, so its content is read apart and flattened to words: marks inside
      // it are lost, and only those around it are kept. A link without content gets an empty text,
      // which stands for the name of its target.
      Inline inner;
      inline_of(c, &inner, 0, depth + 1);
      s.text = words(inner);
      if (blank(s.cls) && blank(s.doc)) {
        problem("content-missing-attribute", "<link> names neither a class nor a doc", c);
        // With no target the words still stay in the sentence, as ordinary text.
        add_text(out, s.text, marks, c);
      } else {
        // A span may name only one target. Were both kept, inline_targets would list the link
        // twice, once as a class and once as a document.
        if (!s.cls.empty() && !s.doc.empty()) {
          problem("content-unknown", "<link> names both a class and a doc; the class is used", c);
          s.doc.clear();
        }
        out->push_back(std::move(s));
      }
    } else {
      unknown(c, "a text");
      inline_of(c, out, marks, depth + 1);
    }
  }

  // Starts a text of its own, without marks. Only spans that are blank as a whole go from the
  // ends: a line break, <em>x</em> and another line break leave just x, while "x " keeps its
  // blank. Links stay even when their text is empty, because they still show a name.
  Inline inline_of(pugi::xml_node n, int depth) {
    Inline out;
    inline_of(n, &out, 0, depth);
    // White space at the ends goes.
    while (!out.empty() && !out.front().link() && blank(out.front().text)) out.erase(out.begin());
    while (!out.empty() && !out.back().link() && blank(out.back().text)) out.pop_back();
    return out;
  }

  // ---- blocks

  static bool is_inline(const std::string& name) {
    // Must name the same elements as inline_element. One missing here would be taken for a block
    // and would split the paragraph it stands in.
    return name == "em" || name == "i" || name == "strong" || name == "b" || name == "code" ||
           name == "link";
  }

  // The heading level an element's name gives, or 0: h1 to h6 one below the page's title, and
  // the names description files have always used.
  static int heading_level(const std::string& low) {
    // h1 gives 1 + 1 = 2 and h5 gives 6; h6 would give 7 and is held at 6, the deepest level there
    // is.
    if (low.size() == 2 && low[0] == 'h' && low[1] >= '1' && low[1] <= '6')
      return std::min(6, low[1] - '0' + 1);
    if (low == "title" || low == "heading" || low == "header" || low == "head") return 2;
    if (low == "subtitle" || low == "subheading" || low == "subhead") return 3;
    return 0;
  }

  // Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay
  // intact.
  static std::string lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
  }

  // For example, an empty line, then "a" indented by 4 and "b" indented by 6, loses the empty line
  // and the shared 4 blanks, and leaves "a" and "  b". Text of nothing but white space gives an
  // empty string.
  static std::string code_text(std::string t) {
    // Blank lines at the ends go, and the indentation all lines share.
    while (!t.empty() &&
           (t.back() == '\n' || t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
      t.pop_back();
    size_t first = 0;
    while (true) {
      size_t nl = t.find('\n', first);
      // Only a line that ends in a line break can be dropped here, and it is dropped whole, so the
      // indentation of the first line with text survives for the count below.
      if (nl == std::string::npos || !blank(t.substr(first, nl - first))) break;
      first = nl + 1;
    }
    t.erase(0, first);
    std::vector<std::string> lines;
    for (size_t p = 0;;) {
      size_t nl = t.find('\n', p);
      lines.push_back(t.substr(p, nl == std::string::npos ? std::string::npos : nl - p));
      if (nl == std::string::npos) break;
      p = nl + 1;
    }
    // Blank lines do not count, or an empty line in the middle would force the shared indentation
    // to 0. A tab counts as one character, like a blank.
    size_t indent = std::string::npos;
    for (const auto& l : lines)
      if (!blank(l)) indent = std::min(indent, l.find_first_not_of(" \t"));
    if (indent == std::string::npos) indent = 0;
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
      if (i) out += '\n';
      // A blank line may be shorter than the indentation; substr would throw on it, so it becomes
      // an empty line.
      if (lines[i].size() > indent) out += lines[i].substr(indent);
    }
    return out;
  }

  // Whether an element holds blocks rather than text.
  static bool holds_blocks(pugi::xml_node n) {
    // Looks at direct children only. An unknown element counts as a block, so one of them is
    // enough to have the content read block by block.
    for (pugi::xml_node c : n.children())
      if (c.type() == pugi::node_element && !is_inline(c.name())) return true;
    return false;
  }

  void paragraph(Body* out, pugi::xml_node n, int depth) {
    Block b;
    b.kind = Block::paragraph;
    b.text = inline_of(n, depth);
    b.at = at(n);
    // A paragraph with nothing to show is dropped. Headings do not come through here and are kept
    // even when empty.
    if (!b.text.empty()) out->push_back(std::move(b));
  }

  // Turns mixed content into a flat list in file order. Text, <p>a</p>, more text gives three
  // paragraphs: loose pieces gather until a block element or the end of the parent closes them.
  // The white space between blocks gathers too, and flush throws it away, so indentation makes no
  // empty paragraphs.
  void blocks(pugi::xml_node parent, Body* out, int depth) {
    Inline loose;  // text and inline elements directly among the blocks: a paragraph
    Place loose_at;
    auto flush = [&]() {
      while (!loose.empty() && !loose.back().link() && blank(loose.back().text)) loose.pop_back();
      while (!loose.empty() && !loose.front().link() && blank(loose.front().text))
        loose.erase(loose.begin());
      if (!loose.empty()) {
        Block b;
        b.text = std::move(loose);
        b.at = loose_at;
        out->push_back(std::move(b));
      }
      // Needed after the move above, which leaves the vector in an unspecified state, and the next
      // paragraph starts from an empty one.
      loose.clear();
    };
    for (pugi::xml_node c : parent.children()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        if (loose.empty()) loose_at = at(c);
        add_text(&loose, c.value(), 0, c);
        continue;
      }
      if (c.type() != pugi::node_element) continue;
      std::string name = c.name();
      if (is_inline(name)) {
        // An inline element among blocks belongs to the paragraph around it.
        if (loose.empty()) loose_at = at(c);
        inline_element(c, &loose, 0, depth);
        continue;
      }
      // Before the block is read, so that text in front of it also comes before it in the body.
      flush();
      block(c, out, depth);
    }
    flush();
  }

  void block(pugi::xml_node c, Body* out, int depth) {
    // Heading names match in any case; all other names have to match as written.
    std::string name = c.name(), low = lower(name);
    if (depth >= kMaxDepth) {
      // The 32 in this message repeats kMaxDepth and has to change with it.
      problem("content-unknown", "elements nested more than 32 deep are read as text", c);
      // Passing the limit itself as the depth makes each mark inside stop at once instead of
      // nesting further.
      paragraph(out, c, kMaxDepth);
      return;
    }
    if (int level = heading_level(low)) {
      only(c, {});
      Block b;
      b.kind = Block::heading;
      b.level = level;
      b.text = inline_of(c, depth + 1);
      b.at = at(c);
      out->push_back(std::move(b));
    } else if (name == "p") {
      only(c, {});
      paragraph(out, c, depth + 1);
    } else if (name == "section") {
      only(c, {"title"});
      std::string title = c.attribute("title").value();
      if (!blank(title)) {
        // The level stays at Block's default of 2, however deep the section is nested.
        Block h;
        h.kind = Block::heading;
        h.text.push_back(plain(title, at(c)));
        h.at = at(c);
        out->push_back(std::move(h));
      }
      // A section of text alone is a paragraph, as it always was.
      if (holds_blocks(c))
        blocks(c, out, depth + 1);
      else
        paragraph(out, c, depth + 1);
    } else if (name == "ul" || name == "ol" || name == "list") {
      only(c, name == "list" ? std::initializer_list<const char*>{"ordered"}
                             : std::initializer_list<const char*>{});
      Block b;
      b.kind = Block::list;
      std::string ord = c.attribute("ordered").value();
      b.ordered = name == "ol" || ord == "yes" || ord == "true" || ord == "1";
      b.at = at(c);
      for (pugi::xml_node i : c.children()) {
        // The line breaks and indentation between items arrive as text nodes, and without this
        // each would be noted as stray text and become an item.
        if (i.type() == pugi::node_pcdata && blank(i.value())) continue;
        if (i.type() == pugi::node_element && !std::strcmp(i.name(), "li")) {
          only(i, {});
          // The item is one level below the list and its content one below that, hence 2.
          b.items.push_back(inline_of(i, depth + 2));
        } else if (i.type() == pugi::node_element) {
          unknown(i, "a list (items are <li>)");
          // Unknown elements and stray text still become items of their own, so no words are lost
          // from the list.
          b.items.push_back(inline_of(i, depth + 2));
        } else if (i.type() == pugi::node_pcdata || i.type() == pugi::node_cdata) {
          problem("content-unknown", "text in a list outside an <li>", c);
          b.items.push_back({plain(i.value(), at(i))});
        }
      }
      out->push_back(std::move(b));
    } else if (name == "pre") {
      only(c, {"language"});
      Block b;
      b.kind = Block::code;
      // One problem is enough for a block, however many elements it holds.
      for (pugi::xml_node k : c.children())
        if (k.type() == pugi::node_element) {
          unknown(k, "a code block (its text is kept as written)");
          break;
        }
      // The whole text, that of elements inside included, as written.
      std::string all;
      // Walks the subtree in file order without recursion, so deep nesting inside a code block
      // costs no stack and needs no limit: down to the first child if there is one, otherwise up
      // until a node has a next sibling. An empty block has no first child and skips the loop.
      for (pugi::xml_node k = c.first_child(); k && k != c;) {
        if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) all += k.value();
        if (k.first_child()) {
          k = k.first_child();
          continue;
        }
        while (k != c && !k.next_sibling()) k = k.parent();
        // Back at the block itself the walk is done; going on to its sibling would pull in the
        // text that follows the block.
        if (k == c) break;
        k = k.next_sibling();
      }
      b.source = code_text(all);
      b.at = at(c);
      out->push_back(std::move(b));
    } else if (name == "picture") {
      only(c, {"src", "alt"});
      Block b;
      b.kind = Block::picture;
      b.src = need(c, "src");
      b.alt = c.attribute("alt").value();
      b.text = inline_of(c, depth + 1);
      b.at = at(c);
      // The block is dropped only after its caption has been read, so problems inside the caption
      // are noted even then.
      if (!b.src.empty()) out->push_back(std::move(b));
    } else if (name == "patcher") {
      only(c, {"src"});
      Block b;
      b.kind = Block::patcher;
      b.src = need(c, "src");
      b.text = inline_of(c, depth + 1);
      b.at = at(c);
      if (!b.src.empty()) out->push_back(std::move(b));
    } else {
      unknown(c, "a body");
      // As description files were always read: an element of text alone is a paragraph, and
      // the elements inside any other are read in turn.
      if (holds_blocks(c))
        blocks(c, out, depth + 1);
      else
        paragraph(out, c, depth + 1);
    }
  }

  // ---- reference sections

  template <class T, class Key>
  void once(std::vector<T>& items, Key key, const char* what) {
    // Keeps the first item of each key and the order of the rest. A later one with the same key is
    // noted at its own place, taken from the record because the XML node is no longer at hand.
    std::set<std::string> seen;
    std::vector<T> kept;
    for (auto& item : items) {
      std::string k = key(item);
      if (!seen.insert(k).second) {
        if (out_)
          out_->push_back({"content-duplicate",
                           std::string(what) + " given twice; the "
                                               "first is shown",
                           item.at});
        continue;
      }
      kept.push_back(std::move(item));
    }
    items = std::move(kept);
  }

  bool yes_no(pugi::xml_node n, const char* attr) {
    std::string v = n.attribute(attr).value();
    // A missing attribute reads as "" and means no, without a problem. The words match in lower
    // case only: "Yes" is noted as a bad value and counts as no.
    if (v.empty() || v == "no" || v == "false" || v == "0") return false;
    if (v == "yes" || v == "true" || v == "1") return true;
    problem("content-bad-value",
            std::string("<") + n.name() + "> " + attr + "=\"" + v + "\": say yes or no", n);
    return false;
  }

  // The items of a section, each an element named `item`.
  template <class F>
  void items(pugi::xml_node section, const char* item, F take) {
    // Handles what all sections share, while take checks and stores the single item. Unlike in a
    // list of a body, a foreign element or text is noted and then left out.
    only(section, {});
    for (pugi::xml_node c : section.children()) {
      if (c.type() == pugi::node_pcdata && blank(c.value())) continue;
      if (c.type() == pugi::node_element && !std::strcmp(c.name(), item)) {
        take(c);
      } else if (c.type() == pugi::node_element) {
        problem("content-unknown",
                std::string("unknown element <") + c.name() + "> in <" + section.name() +
                    ">; its items are <" + item + ">",
                c);
      } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        problem("content-unknown",
                std::string("text in <") + section.name() + "> outside an <" + item + ">", c);
      }
    }
  }

  void ports(pugi::xml_node section, const char* item, std::vector<Port>* out) {
    items(section, item, [&](pugi::xml_node c) {
      only(c, {"number", "type"});
      Port p;
      p.number = c.attribute("number").value();
      // Without a number a port gets its position among those read so far: after two ports the
      // next is 2 + 1 = 3. The number stays a string and is not checked to be one.
      if (blank(p.number)) p.number = std::to_string(out->size() + 1);
      p.type = c.attribute("type").value();
      p.text = inline_of(c, 2);
      p.at = at(c);
      out->push_back(std::move(p));
    });
  }

  // A section that appears twice adds to the same list.
  void reference(pugi::xml_node root, Reference* ref) {
    for (pugi::xml_node s : root.children()) {
      if (s.type() != pugi::node_element) continue;
      std::string name = s.name();
      if (name == "digest" || name == "description" || name == "seealso") {
        continue;  // the host reads these, as it always has
      } else if (name == "arguments") {
        items(s, "argument", [&](pugi::xml_node c) {
          only(c, {"name", "type", "optional"});
          Argument a;
          a.name = need(c, "name");
          a.type = c.attribute("type").value();
          a.optional = yes_no(c, "optional");
          a.text = inline_of(c, 2);
          a.at = at(c);
          // need() gave "" and noted the problem, so an argument without a name ends here.
          if (!a.name.empty()) ref->arguments.push_back(std::move(a));
        });
      } else if (name == "inlets") {
        ports(s, "inlet", &ref->inlets);
      } else if (name == "outlets") {
        ports(s, "outlet", &ref->outlets);
      } else if (name == "messages") {
        items(s, "message", [&](pugi::xml_node c) {
          only(c, {"name", "args", "inlet"});
          Message m;
          m.name = need(c, "name");
          m.args = c.attribute("args").value();
          m.inlet = c.attribute("inlet").value();
          m.text = inline_of(c, 2);
          m.at = at(c);
          if (!m.name.empty()) ref->messages.push_back(std::move(m));
        });
      } else if (name == "attributes") {
        items(s, "attribute", [&](pugi::xml_node c) {
          only(c, {"name", "type", "default"});
          Attribute a;
          a.name = need(c, "name");
          a.type = c.attribute("type").value();
          a.value = c.attribute("default").value();
          a.text = inline_of(c, 2);
          a.at = at(c);
          if (!a.name.empty()) ref->attributes.push_back(std::move(a));
        });
      } else if (name == "examples") {
        items(s, "example", [&](pugi::xml_node c) {
          only(c, {"src"});
          Example e;
          e.src = need(c, "src");
          e.caption = inline_of(c, 2);
          e.at = at(c);
          if (!e.src.empty()) ref->examples.push_back(std::move(e));
        });
      } else if (name == "discussion") {
        only(s, {});
        blocks(s, &ref->discussion, 1);
      } else {
        // Not unknown(), whose message says that the text is shown: this element is skipped with
        // all it holds.
        problem("content-unknown",
                "unknown element <" + name + "> in a reference file; it is not shown", s);
      }
    }
    // Runs after all sections are read, so duplicates spread over two sections of the same name
    // are found too. Examples are not compared, and the same patcher may stand there twice.
    once(
        ref->arguments, [](const Argument& a) { return a.name; }, "the argument");
    once(
        ref->inlets, [](const Port& p) { return p.number; }, "the inlet");
    once(
        ref->outlets, [](const Port& p) { return p.number; }, "the outlet");
    // The inlet is part of the key, so bang at inlet 1 and bang at inlet 2 both stay. The line
    // break keeps name "a1" without an inlet apart from name "a" at inlet "1".
    once(
        ref->messages, [](const Message& m) { return m.name + "\n" + m.inlet; }, "the message");
    once(
        ref->attributes, [](const Attribute& a) { return a.name; }, "the attribute");
  }

  // Not a copy: the text has to outlive the Reader, as each place is worked out from it.
  const std::string& xml_;
  // Null when the caller wants no problems; not owned.
  std::vector<Problem>* out_;
};

void add_words(std::string* out, const std::string& t) {
  for (char c : t) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space) {
      // A run of white space gives one blank, and none at the very start. One may be left at the
      // end, which trimmed() takes off.
      if (!out->empty() && out->back() != ' ') *out += ' ';
    } else {
      *out += c;
    }
  }
}

void add_inline(std::string* out, const Inline& text) {
  // A blank goes before the whole text but not between its spans, so un<em>do</em> stays the one
  // word "undo". A link without text adds the name it leads to.
  if (!out->empty() && out->back() != ' ') *out += ' ';
  for (const Span& s : text)
    add_words(out, s.text.empty() ? (s.cls.empty() ? s.doc : s.cls) : s.text);
}

void add_body(std::string* out, const Body& body) {
  // The kind of the block does not matter: fields it does not use are empty and add nothing. File
  // names in src are not among the words.
  for (const Block& b : body) {
    add_inline(out, b.text);
    for (const auto& i : b.items) add_inline(out, i);
    if (!b.source.empty()) {
      *out += ' ';
      add_words(out, b.source);
    }
    if (!b.alt.empty()) {
      *out += ' ';
      add_words(out, b.alt);
    }
  }
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? "" : s.substr(i);
}

void inline_targets(const Inline& text, std::vector<Target>* out) {
  for (const Span& s : text) {
    if (!s.cls.empty()) out->push_back({Target::cls, s.cls, s.at});
    if (!s.doc.empty()) out->push_back({Target::doc, s.doc, s.at});
  }
}

}  // namespace

Span plain(std::string text, Place at) {
  Span s;
  s.text = std::move(text);
  s.at = at;
  return s;
}

// Digest, description and see-also keys are not part of this record, so a file with only those
// counts as empty.
bool Reference::empty() const {
  return arguments.empty() && inlets.empty() && outlets.empty() && messages.empty() &&
         attributes.empty() && examples.empty() && discussion.empty();
}

bool read_reference(const std::string& xml, Reference* out, std::vector<Problem>* problems) {
  *out = {};
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), kParse)) return false;
  Reader r(xml, problems);
  // The records hold strings of their own, so they outlive doc, which goes at the end of this
  // call.
  r.reference(doc.document_element(), out);
  return true;
}

bool read_document(const std::string& xml, Document* out, std::vector<Problem>* problems,
                   std::string* err) {
  *out = {};
  pugi::xml_document doc;
  pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size(), kParse);
  if (!res) {
    if (err) *err = std::string("not well-formed XML: ") + res.description();
    return false;
  }
  pugi::xml_node root = doc.document_element();
  // A root without a name gives an empty title, and no problem is noted for it.
  out->title = root.attribute("name").value();
  Reader r(xml, problems);
  r.blocks(root, &out->body, 0);
  return true;
}

std::vector<Target> targets(const Body& body) {
  std::vector<Target> out;
  // File order is kept, with the links of a caption ahead of the picture or patcher they belong
  // to.
  for (const Block& b : body) {
    inline_targets(b.text, &out);
    for (const auto& i : b.items) inline_targets(i, &out);
    if (b.kind == Block::picture) out.push_back({Target::picture, b.src, b.at});
    if (b.kind == Block::patcher) out.push_back({Target::patcher, b.src, b.at});
  }
  return out;
}

std::vector<Target> targets(const Reference& ref) {
  std::vector<Target> out;
  for (const auto& a : ref.arguments) inline_targets(a.text, &out);
  for (const auto* ports : {&ref.inlets, &ref.outlets})
    for (const auto& p : *ports) inline_targets(p.text, &out);
  for (const auto& m : ref.messages) inline_targets(m.text, &out);
  for (const auto& a : ref.attributes) inline_targets(a.text, &out);
  for (const auto& e : ref.examples) {
    // Here the patcher comes before the links of its caption, the other way round from a body.
    out.push_back({Target::patcher, e.src, e.at});
    inline_targets(e.caption, &out);
  }
  for (auto& t : targets(ref.discussion)) out.push_back(std::move(t));
  return out;
}

// Also gives Reader the text of a link, so a change here shows up in pages as well as in the
// search.
std::string words(const Inline& text) {
  std::string out;
  add_inline(&out, text);
  return trimmed(out);
}

std::string words(const Body& body) {
  std::string out;
  add_body(&out, body);
  return trimmed(out);
}

std::string words(const Reference& ref) {
  std::string out;
  for (const auto& a : ref.arguments) {
    // Wrapped as a plain span so that add_inline sets the blank before it. A missing type leaves a
    // blank at the end, which the next call sees and does not double.
    add_inline(&out, {plain(a.name + " " + a.type)});
    add_inline(&out, a.text);
  }
  for (const auto* ports : {&ref.inlets, &ref.outlets})
    for (const auto& p : *ports) {
      // Port numbers, the inlets of messages and the files of examples are left out of the words.
      add_inline(&out, {plain(p.type)});
      add_inline(&out, p.text);
    }
  for (const auto& m : ref.messages) {
    add_inline(&out, {plain(m.name + " " + m.args)});
    add_inline(&out, m.text);
  }
  for (const auto& a : ref.attributes) {
    add_inline(&out, {plain(a.name + " " + a.type + " " + a.value)});
    add_inline(&out, a.text);
  }
  for (const auto& e : ref.examples) add_inline(&out, e.caption);
  add_body(&out, ref.discussion);
  return trimmed(out);
}

}  // namespace cli::content
