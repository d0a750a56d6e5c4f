// What the browser tests share: the npm packages from the build folder, a headless Debian
// Chromium started with a fresh profile, and a screenshot of every failing step.
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const buildDir = process.env.QUORVANE_BUILD_DIR;
export const sourceDir = process.env.QUORVANE_SOURCE_DIR;
if (!buildDir || !sourceDir) throw new Error('QUORVANE_BUILD_DIR and QUORVANE_SOURCE_DIR must be set');
export const require = createRequire(join(buildDir, 'node', 'package.json'));

export async function launch() {
  const puppeteer = require('puppeteer-core');
  const profile = mkdtempSync(join(tmpdir(), 'quorvane-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-dev-shm-usage', `--user-data-dir=${profile}`];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Runs `fn(page)`; when it fails, the page as it was is kept as NAME.png under
// BUILD_DIR/browser-failures before the failure goes on.
export async function step(page, name, fn) {
  try {
    return await fn(page);
  } catch (e) {
    const dir = join(buildDir, 'browser-failures');
    mkdirSync(dir, { recursive: true });
    const file = join(dir, name.replace(/[^A-Za-z0-9_.-]+/g, '_') + '.png');
    try {
      await page.screenshot({ path: file, fullPage: true });
      e.message += `\n(screenshot: ${file})`;
    } catch { /* the page itself is gone */ }
    throw e;
  }
}
