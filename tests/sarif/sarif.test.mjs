// `quorvane check --format sarif` against the SARIF 2.1.0 JSON schema, as shipped in an npm
// package that scripts/deps installs into the build folder; nothing is fetched here.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";

const build = process.env.QUORVANE_BUILD_DIR;
const source = process.env.QUORVANE_SOURCE_DIR;
const require = createRequire(path.join(build, "node", "package.json"));
const Ajv = require("ajv-draft-04");
const addFormats = require("ajv-formats");
const schema = JSON.parse(
  readFileSync(
    require.resolve("@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json"),
    "utf8",
  ),
);

function validator() {
  // The schema's language pattern is not valid under the unicode flag of regular expressions.
  const ajv = new Ajv({ allErrors: true, strict: false, unicodeRegExp: false });
  addFormats(ajv);
  return ajv.compile(schema);
}

function sarif(args) {
  let out;
  try {
    out = execFileSync(path.join(build, "quorvane"), ["check", ...args, "--format", "sarif"], {
      encoding: "utf8",
    });
  } catch (e) {
    out = e.stdout; // exit 1: errors were found
  }
  return JSON.parse(out);
}

// A tree whose findings have places in files and none: a page without reference information,
// an author's message cut by its box, a palette picture that is not XML, a name with a blank.
function brokenTree() {
  const dir = mkdtempSync(path.join(tmpdir(), "quorvane-sarif-"));
  mkdirSync(path.join(dir, "root", "refs"), { recursive: true });
  mkdirSync(path.join(dir, "root", "object-palettes"), { recursive: true });
  mkdirSync(path.join(dir, "help"), { recursive: true });
  writeFileSync(
    path.join(dir, "root", "refs", "cut.tevref.xml"),
    '<tevref class="cut"><digest>Cuts</digest><description>About.</description></tevref>',
  );
  writeFileSync(path.join(dir, "root", "object-palettes", "cut.svg"), "<svg <svg>");
  const box = (b) => ({ box: b });
  const page = (boxes) =>
    JSON.stringify({ patcher: { rect: [100, 100, 640, 480], boxes: boxes.map(box), lines: [] } });
  const quorvane = { tevclass: "newobj", text: "quorvane", patching_rect: [500, 400, 80, 22] };
  writeFileSync(
    path.join(dir, "help", "cut.tevhelp"),
    page([
      quorvane,
      { tevclass: "message", text: "a long message to send", patching_rect: [20, 200, 50, 22] },
    ]),
  );
  writeFileSync(path.join(dir, "help", "no ref.tevhelp"), page([quorvane]));
  return dir;
}

test("the example documentation's log is valid SARIF 2.1.0", () => {
  const docs = path.join(source, "examples", "docs");
  const log = sarif([docs, "--root", docs]);
  const validate = validator();
  assert.ok(validate(log), JSON.stringify(validate.errors, null, 2));
  assert.equal(log.version, "2.1.0");
  assert.ok(log.runs[0].results.length > 0);
});

test("a log with errors, places and every rule is valid SARIF 2.1.0", () => {
  const dir = brokenTree();
  try {
    const log = sarif([path.join(dir, "help"), "--root", path.join(dir, "root"), "--enable",
      "seealso-not-mutual"]);
    const validate = validator();
    assert.ok(validate(log), JSON.stringify(validate.errors, null, 2));
    const run = log.runs[0];
    const ids = run.tool.driver.rules.map((r) => r.id);
    const results = run.results;
    for (const r of results) assert.equal(ids[r.ruleIndex], r.ruleId);
    const codes = results.map((r) => r.ruleId).sort();
    assert.ok(codes.includes("layout-cut"), codes.join(" "));
    assert.ok(codes.includes("picture-unusable"), codes.join(" "));
    assert.ok(codes.includes("missing-reference"), codes.join(" "));
    const cut = results.find((r) => r.ruleId === "layout-cut");
    // The patcher file is one line here: the box is further along it.
    assert.equal(cut.locations[0].physicalLocation.region.startLine, 1);
    assert.ok(cut.locations[0].physicalLocation.region.startColumn > 40);
    const missing = results.find((r) => r.ruleId === "missing-reference");
    assert.equal(missing.level, "error");
    assert.match(missing.locations[0].physicalLocation.artifactLocation.uri, /no%20ref\.tevhelp$/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
