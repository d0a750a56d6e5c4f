// What `quorvane new` writes for the author to fill in, and the placeholder texts in it, which
// check warns about until they are replaced: one table of those texts serves both.
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "host/headless/text.h"
#include "tool/content/content.h"

namespace cli::content {

namespace {

// Every placeholder, "CLASS" standing for the class's name.
struct Texts {
  // Each text holds CLASS once and uses single blanks with none at either end. is_placeholder
  // splits a text at its first CLASS and compares it with blank-normalized input, so a second
  // CLASS or a double blank here would stop the match.
  const char* digest = "What CLASS does, in one line";
  const char* description =
      "What CLASS does and how to use it: its inlets and outlets, its arguments and the messages "
      "it takes.";
  const char* argument = "What the first argument of CLASS sets, and what it is without it.";
  const char* inlet = "What the left inlet of CLASS does with what it receives.";
  const char* outlet = "What the left outlet of CLASS sends, and when.";
  const char* message = "What CLASS does when it receives bang.";
  const char* attribute = "What the attribute size of CLASS changes.";
  const char* example = "What the example of CLASS shows.";
  const char* discussion = "More about CLASS: when to use it, and what to look out for.";
  const char* tutorial = "What this tutorial teaches, step by step, with CLASS.";
};
const Texts kTexts;

// A text added to Texts has to be listed here too, or is_placeholder won't recognise it.
const char* const kAll[] = {kTexts.digest,     kTexts.description, kTexts.argument,  kTexts.inlet,
                            kTexts.outlet,     kTexts.message,     kTexts.attribute, kTexts.example,
                            kTexts.discussion, kTexts.tutorial};

// Escapes raw text once: a second pass would turn "&amp;" into "&amp;amp;". Apostrophes stay as
// they are, which suits the double-quoted attributes written below.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// A placeholder for the class `cls`, escaped for XML.
std::string filled(const char* text, const std::string& cls) {
  // CLASS is looked for in the raw template and the search resumes behind it, so a class name that
  // itself contains CLASS is not expanded again.
  std::string t = text, out;
  for (size_t at = 0;;) {
    size_t k = t.find("CLASS", at);
    out += escaped(t.substr(at, k == std::string::npos ? std::string::npos : k - at));
    if (k == std::string::npos) break;
    out += escaped(cls);
    at = k + 5;
  }
  return out;
}

// Turns each run of blanks, tabs and line breaks into one blank and drops those at the ends, so a
// placeholder still matches after it is re-indented or wrapped: "What\n  x does" becomes "What x
// does".
std::string normal(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!space)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An element's text as a reader sees it: a link without text of its own shows what it names.
std::string shown_text(pugi::xml_node n) {
  std::string out;
  // Walks the subtree in document order without recursion: down to the first child, else on to the
  // next sibling, climbing until there is one.
  for (pugi::xml_node k = n.first_child(); k && k != n;) {
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) out += k.value();
    if (k.type() == pugi::node_element && !std::strcmp(k.name(), "link") && !k.first_child()) {
      out += k.attribute("class").value();
      out += k.attribute("doc").value();
    }
    if (k.first_child()) {
      k = k.first_child();
      continue;
    }
    while (k != n && !k.next_sibling()) k = k.parent();
    // Back at the start: going on to its sibling would leave the element and pick up foreign text.
    if (k == n) break;
    k = k.next_sibling();
  }
  return out;
}

// Whether an element holds text alone (marks and links included): a text of its own.
bool text_only(pugi::xml_node n) {
  // Looks at direct children alone. An element without children passes too, but its empty text
  // matches no placeholder.
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    std::string k = c.name();
    if (k != "em" && k != "i" && k != "strong" && k != "b" && k != "code" && k != "link")
      return false;
  }
  return true;
}

}  // namespace

bool is_placeholder(const std::string& text, std::string* which) {
  std::string t = normal(text);
  for (const char* p : kAll) {
    std::string s = p;
    size_t k = s.find("CLASS");
    // The length test demands at least one character for the name and keeps prefix and suffix from
    // overlapping. For "What CLASS does, in one line" the fixed part is 28 - 5 = 23 characters, so
    // "What counter does, in one line" (30) leaves 7 from position 5, "counter". A name with a
    // blank in it does not match.
    bool match = k == std::string::npos
                     ? t == s
                     : t.size() > s.size() - 5 && t.starts_with(s.substr(0, k)) &&
                           t.ends_with(s.substr(k + 5)) &&
                           t.substr(k, t.size() - (s.size() - 5)).find(' ') == std::string::npos;
    if (match) {
      // Hands back the template with CLASS still in it, not the author's text.
      if (which) *which = s;
      return true;
    }
  }
  return false;
}

std::vector<Placeholder> placeholders(const std::string& xml) {
  std::vector<Placeholder> out;
  pugi::xml_document doc;
  // XML that does not parse yields an empty list, the same as a file without placeholders.
  if (!doc.load_buffer(xml.data(), xml.size())) return out;
  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node k = root.first_child(); k && k != root;) {
    bool deeper = true;
    // An element with block children, such as a discussion holding a p, is not tested itself; the
    // walk goes down and tests the p.
    if (k.type() == pugi::node_element && text_only(k)) {
      std::string t = shown_text(k);
      if (is_placeholder(t)) {
        // pugixml gives the offset of the element's name, one past its "<", or -1 when unknown.
        // The max keeps the result at 0 or more before the cast to an unsigned type.
        size_t off = (size_t)std::max<ptrdiff_t>(1, k.offset_debug()) - 1;
        headless::TextPlace p = headless::place_in(xml, off);
        out.push_back({normal(t), {p.line, p.col}});
        // A reported element is not entered, so its inline children are not tested again.
        deeper = false;
      }
    }
    if (deeper && k.first_child()) {
      k = k.first_child();
      continue;
    }
    while (k != root && !k.next_sibling()) k = k.parent();
    if (k == root) break;
    k = k.next_sibling();
  }
  return out;
}

std::string skeleton_reference(const std::string& cls, const std::string& tutorial) {
  std::string c = escaped(cls);
  // Takes the raw `cls`, since filled escapes it; passing `c` would escape it twice.
  auto f = [&](const char* t) { return filled(t, cls); };
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tevref class=\"" + c + "\">\n";
  s += "  <digest>" + f(kTexts.digest) + "</digest>\n";
  s += "  <description>" + f(kTexts.description) + "</description>\n";
  s += "  <arguments>\n    <argument name=\"start\" type=\"int\" optional=\"yes\">" +
       f(kTexts.argument) + "</argument>\n  </arguments>\n";
  s += "  <inlets>\n    <inlet number=\"1\" type=\"bang\">" + f(kTexts.inlet) +
       "</inlet>\n  </inlets>\n";
  s += "  <outlets>\n    <outlet number=\"1\" type=\"int\">" + f(kTexts.outlet) +
       "</outlet>\n  </outlets>\n";
  s += "  <messages>\n    <message name=\"bang\" inlet=\"1\">" + f(kTexts.message) +
       "</message>\n  </messages>\n";
  s += "  <attributes>\n    <attribute name=\"size\" type=\"int\" default=\"0\">" +
       f(kTexts.attribute) + "</attribute>\n  </attributes>\n";
  s += "  <examples>\n    <example src=\"" + c + ".tevhelp\">" + f(kTexts.example) +
       "</example>\n  </examples>\n";
  s += "  <discussion>\n    <p>" + f(kTexts.discussion) + "</p>\n  </discussion>\n";
  s += "  <!-- Related classes, tutorials and vignettes, in the order of the menu:\n"
       "  <seealso name=\"another-class\"/> -->\n";
  if (!tutorial.empty()) s += "  <seealso name=\"" + escaped(tutorial) + "\"/>\n";
  return s + "</tevref>\n";
}

std::string skeleton_tutorial(long n, const std::string& cls) {
  std::string t = kTexts.tutorial;
  // The text is split here rather than passed to filled because the name becomes an empty link
  // element. shown_text reads that link as its class attribute, so the paragraph still matches the
  // template. The tutorial text must contain CLASS, as the result of find is used unchecked.
  size_t k = t.find("CLASS");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chapter name=\"Tutorial " +
         std::to_string(n) + ": " + escaped(cls) + "\">\n  <heading>First steps</heading>\n  <p>" +
         escaped(t.substr(0, k)) + "<link class=\"" + escaped(cls) + "\"/>" +
         escaped(t.substr(k + 5)) + "</p>\n</chapter>\n";
}

}  // namespace cli::content
