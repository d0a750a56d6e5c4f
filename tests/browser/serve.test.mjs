// The live preview in a real browser: a page open in Chromium reloads by itself when the
// reference file of its class is saved, shows the new digest, and keeps where it was scrolled.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { buildDir, launch, sourceDir, step } from './browser.mjs';

let browser, workDir, docs, server, url;

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-serve-'));
  docs = join(workDir, 'docs');
  cpSync(join(sourceDir, 'examples', 'docs'), docs, { recursive: true });
  server = spawn(join(buildDir, 'quorvane'),
    ['serve', docs, '--root', docs, '--port', '0', '--no-config'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: server.stdout });
  url = await new Promise((resolve, reject) => {
    lines.once('line', (line) => {
      const m = /^serving .* at (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (m) resolve(m[1]); else reject(new Error(`first line: ${line}`));
    });
    server.once('exit', (code) => reject(new Error(`the server ended (${code})`)));
  });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

test('an open page reloads by itself after its reference file is edited', async () => {
  const page = await browser.newPage();
  // A short window, so that the page can be scrolled.
  await page.setViewport({ width: 800, height: 200 });
  await page.goto(url + 'help/cadence.html');
  await step(page, 'serve-reload', async () => {
    const digest = 'Send bangs at a steady rate';
    assert.ok((await page.content()).includes(digest));
    await page.evaluate(() => window.scrollTo(0, 120));
    const scrolled = await page.evaluate(() => window.scrollY);
    assert.ok(scrolled > 0, 'the page can be scrolled');
    // The page's reload stream is open before the file is saved.
    await page.waitForFunction(() => performance.getEntriesByType('resource')
      .some((e) => e.name.includes('/_events')), { timeout: 5000 }).catch(() => {});
    await new Promise((r) => setTimeout(r, 300));

    const ref = join(docs, 'refpages', 'core', 'cadence.tevref.xml');
    const reloaded = page.waitForNavigation({ timeout: 5000 });
    writeFileSync(ref, readFileSync(ref, 'utf8').replace(digest, 'Send bangs at an edited rate'));
    await reloaded;
    await page.waitForFunction(() => document.body.innerHTML.includes('an edited rate'),
      { timeout: 3000 });
    assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  });
  await page.close();
});
