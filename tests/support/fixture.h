// A small documentation tree in a temporary folder and a host session on it, for tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/host.h"

namespace testsupport {

namespace fs = std::filesystem;
using headless::Json;

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  // Writes `text` to the relative path `rel`, making folders; returns the full path.
  fs::path write(const std::string& rel, const std::string& text) const;

 private:
  fs::path path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string read_file(const fs::path& path);

// A reference file for class `cls` with the given digest/description/seealso keys.
std::string refxml(const std::string& cls, const std::string& digest,
                   const std::string& description, const std::vector<std::string>& seealsos);
// A patcher file text: window 100, 100, width, height; boxes as given (each a "box" object's
// members); a quorvane box is not added unless listed.
std::string patcher_json(double width, double height, const std::vector<Json>& boxes);
// The box members of a quorvane box with creation text `text` at x, y.
Json quorvane_box(const std::string& text = "quorvane", double x = 20, double y = 120);

// A session on a temporary documentation tree:
//   root()/...    the resource root (R51:)
//   docs()/...    a folder given with --path
//   pages()/...   where help patchers are written
class PageTest : public ::testing::Test {
 protected:
  PageTest();
  ~PageTest() override;

  fs::path root() const { return tmp_.path() / "root"; }
  fs::path docs() const { return tmp_.path() / "docs"; }
  fs::path pages() const { return tmp_.path() / "pages"; }
  fs::path write(const std::string& rel, const std::string& text) const {
    return tmp_.write(rel, text);
  }

  // Writes pages()/NAME and loads it into a new session (the old one is dropped first).
  // Fails the test on a load error.
  headless::Host& open(const std::string& name, const std::string& patcher_text,
                       headless::HostOptions options = {});
  // Loads and sends "loadbang".
  headless::Host& build(const std::string& name, const std::string& patcher_text,
                        headless::HostOptions options = {});
  headless::Host& host() { return *host_; }

  t_box* box(const std::string& varname) { return host_->box(varname); }
  Json attr(const std::string& varname, const std::string& name);
  std::vector<double> rect(const std::string& varname);  // patching_rect, empty when none
  // The quorvane instance of the first quorvane box.
  void* instance();
  // Events of one kind ("console", "open", "attr", "create", "value").
  std::vector<Json> events(const std::string& kind) const;

 private:
  TempDir tmp_;
  std::unique_ptr<headless::Host> host_;
};

}  // namespace testsupport
