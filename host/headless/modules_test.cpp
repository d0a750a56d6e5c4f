// Only modules are loaded for a box's class: a library of the same name that defines no entry
// point (the host's own library, say) is named on the console and not loaded, and so is a
// module whose entry point registers no class of that name.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture.h"

namespace {

using testsupport::Json;

TEST(Modules, OnlyAModuleThatRegistersTheClassIsUsed) {
  testsupport::TempDir tmp;
  tmp.write("modules/plain.so", "not a shared object");
  headless::HostOptions options;
  options.modules = {(tmp.path() / "modules").string(), QUORVANE_TEST_MODULES_DIR};
  const struct {
    const char* cls;
    const char* line;  // a part of the console line
  } cases[] = {
      {"libtevhost",
       "libtevhost.so is not a module (it defines no entry point \"main\"); not loaded"},
      {"plain", "plain.so is not a module (it defines no entry point \"main\"); not loaded"},
      {"classless", "/classless.so registered no class \"classless\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    headless::Host host(options);
    Json box = {{"tevclass", "newobj"}, {"text", c.cls}};
    std::string err;
    ASSERT_TRUE(host.load_text(testsupport::patcher_json(300, 200, {box}),
                               (tmp.path() / "p.tevpat").string(), &err))
        << err;
    std::string all;
    for (const auto& e : host.events()) all += e.value("text", "") + "\n";
    EXPECT_NE(all.find(c.line), std::string::npos) << all;
    EXPECT_NE(all.find("no module provides the class " + std::string(c.cls)), std::string::npos);
  }
}

}  // namespace
