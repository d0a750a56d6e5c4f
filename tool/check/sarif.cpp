// The report of `quorvane check` as a SARIF 2.1.0 log, the form that code-scanning services
// read: one run of the tool "quorvane" with every rule, and one result per finding.
#include <cstdio>

#include "tool/check/check.h"

namespace cli::check {

namespace {

using headless::Json;

// A file path as a URI reference: every byte but the unreserved ones and "/" percent-encoded;
// an absolute path becomes a file: URI.
std::string path_uri(const std::string& path) {
  std::string uri = !path.empty() && path[0] == '/' ? "file://" : "";
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += (char)c;
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    }
  }
  return uri;
}

const char* sarif_level(Level l) { return l == Level::error ? "error" : "warning"; }

}  // namespace

Json sarif_log(const std::vector<Reported>& results) {
  Json rules = Json::array();
  const auto& all = check::rules();
  for (const Rule& r : all)
    rules.push_back({{"id", r.code},
                     {"shortDescription", {{"text", r.explanation}}},
                     {"defaultConfiguration",
                      {{"enabled", r.on_by_default}, {"level", sarif_level(r.level)}}}});
  Json out = Json::array();
  for (const Reported& f : results) {
    Json region = Json::object();
    Json location = {{"artifactLocation", {{"uri", path_uri(f.file)}}}};
    if (f.line) {
      region["startLine"] = f.line;
      if (f.column) region["startColumn"] = f.column;
      location["region"] = region;
    }
    Json result = Json::object();
    if (f.rule) {
      result["ruleId"] = f.rule->code;
      result["ruleIndex"] = f.rule - all.data();
    }
    result["level"] = sarif_level(f.level);
    result["message"] = {{"text", f.text}};
    result["locations"] = Json::array({{{"physicalLocation", location}}});
    out.push_back(std::move(result));
  }
  Json driver = {{"name", "quorvane"}, {"rules", rules}};
  return {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
          {"version", "2.1.0"},
          {"runs", Json::array({{{"tool", {{"driver", driver}}},
                                 {"columnKind", "unicodeCodePoints"},
                                 {"results", out}}})}};
}

}  // namespace cli::check
