// Links to another site in a real browser: a package's site whose see-also keys name classes
// of a core site's inventory leads a reader there. The core site is served on 127.0.0.1 by a
// small server of this test, as it would be published.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, normalize, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

import { buildDir, launch, step } from './browser.mjs';

let browser, workDir, server, coreUrl;

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

// A tree of one help page for `cls` whose see-also keys are `see`.
function tree(dir, cls, see) {
  const keys = see.map((k) => `<seealso name="${k}"/>`).join('');
  write(join(dir, 'root', 'refpages', `${cls}.tevref.xml`),
    `<?xml version="1.0"?><tevref class="${cls}"><digest>digest of ${cls}</digest>` +
    `<description>d</description>${keys}</tevref>`);
  write(join(dir, 'docs', `${cls}.tevhelp`), JSON.stringify({ patcher: { rect: [0, 0, 500, 400],
    boxes: [{ box: { tevclass: 'newobj', text: 'quorvane', patching_rect: [20, 120, 80, 22] } }],
    lines: [] } }));
}

function site(dir) {
  execFileSync(join(buildDir, 'quorvane'), ['site', '--root', join(dir, 'root'),
    join(dir, 'docs'), '-o', join(dir, 'out')], { stdio: ['ignore', 'inherit', 'inherit'] });
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-inventory-'));
  const core = join(workDir, 'core');
  tree(core, 'drift', []);
  site(core);
  const published = join(core, 'out');
  server = createServer((req, res) => {
    const file = normalize(join(published, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!file.startsWith(published + sep)) { res.writeHead(400); res.end(); return; }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  coreUrl = `http://127.0.0.1:${server.address().port}/`;

  const pkg = join(workDir, 'pkg');
  tree(pkg, 'pkg', ['drift']);
  write(join(pkg, 'quorvane.toml'),
    `[[site.external]]\ninventory = "../core/out/inventory.json"\nurl = "${coreUrl}"\n`);
  site(pkg);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

test('a see-also row of a class another site documents leads to its page there', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(pathToFileURL(join(workDir, 'pkg', 'out', 'help', 'pkg.html')).href);
  await step(page, 'inventory-row', async () => {
    await page.click('.menu-button');
    const [row] = await page.$$('xpath/.//a[text()="drift"]');
    assert.ok(row, 'the row of drift is a link');
    assert.equal(await row.evaluate((a) => a.rel), 'external');
    await Promise.all([page.waitForNavigation(), row.click()]);
    assert.equal(page.url(), `${coreUrl}help/drift.html`);
    assert.match(await page.title(), /drift/);
  });
  await page.close();
});

test('the reference page links the same name out', async () => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(workDir, 'pkg', 'out', 'ref', 'pkg.html')).href);
  await step(page, 'inventory-ref', async () => {
    const [link] = await page.$$('xpath/.//a[text()="drift"]');
    assert.ok(link, 'the see-also name drift is a link');
    assert.equal(await link.evaluate((a) => a.rel), 'external');
    await Promise.all([page.waitForNavigation(), link.click()]);
    assert.equal(page.url(), `${coreUrl}help/drift.html`);
  });
  await page.close();
});
