// The links of README.md and docs/*.md: every link into the tree leads to a file that exists,
// and every "#anchor" to a heading of that file (anchors as the heading's text becomes one:
// lower case, blanks as "-", other marks dropped).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

const fs::path kSource = QUORVANE_SOURCE_DIR;

std::set<std::string> anchors_of(const fs::path& file) {
  std::set<std::string> out;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    std::string anchor;
    for (char c : line.substr(hashes + 1)) {
      unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '_' || c == '-' || u >= 0x80)
        anchor += static_cast<char>(std::tolower(u));
      else if (c == ' ')
        anchor += '-';
    }
    out.insert(anchor);
  }
  return out;
}

TEST(DocumentationPages, EveryLinkLeadsToAFileAndAHeadingThatExist) {
  std::vector<fs::path> pages = {kSource / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSource / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  ASSERT_GT(pages.size(), 3u);
  const std::regex link(R"(\]\(([^)\s]+)\))");
  for (const fs::path& page : pages) {
    const std::string text = read_file(page);
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
      const std::string target = (*m)[1];
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      SCOPED_TRACE(page.filename().string() + ": " + target);
      const size_t hash = target.find('#');
      const std::string path = target.substr(0, hash);
      const fs::path file = path.empty() ? page : page.parent_path() / path;
      ASSERT_TRUE(fs::exists(file)) << "no such file";
      if (hash != std::string::npos) {
        EXPECT_TRUE(anchors_of(file).count(target.substr(hash + 1))) << "no such heading";
      }
    }
  }
}

}  // namespace
