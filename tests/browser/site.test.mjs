// The site of the example documentation in a real browser: the search box, the links of the
// reference button, the timing button and the see-also menu (by mouse and by keyboard), the
// colours and the pulse, and what checkers no one here wrote say of every page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

import { buildDir, launch, require, sourceDir, step } from './browser.mjs';

const examples = join(sourceDir, 'examples', 'docs');
let browser, workDir, siteDir;

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-site-'));
  siteDir = join(workDir, 'site');
  execFileSync(join(buildDir, 'quorvane'), ['site', '--root', examples, examples, '-o', siteDir],
    { stdio: ['ignore', 'inherit', 'inherit'] });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

function filesBelow(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) out.push(...filesBelow(p));
    else out.push(p);
  }
  return out.sort();
}

async function open(address) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(pathToFileURL(join(siteDir, address)).href);
  return page;
}

// The address of the page that the tab shows, relative to the site.
function at(page) {
  return relative(siteDir, fileURLToPath(page.url()));
}

async function follow(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  return at(page);
}

async function visibleClasses(page) {
  return page.$$eval('.family .entry', (items) =>
    items.filter((e) => e.offsetParent !== null).map((e) => e.querySelector('.name').textContent));
}

test('the search box filters the classes as one types, and / focuses it', async () => {
  const page = await open('index.html');
  await step(page, 'search', async () => {
    assert.equal((await visibleClasses(page)).length, 14);
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
    await page.keyboard.type('wobbl');
    assert.deepEqual(await visibleClasses(page), ['warble~']);
    for (const [typed, expected] of [['subtract', ['-']], ['millisecond', ['cadence', 'smear~']],
      ['lum.', ['lum.mosaic', 'lum.tint']], ['no such thing', []]]) {
      await page.$eval('#search', (e) => { e.value = ''; });
      await page.type('#search', typed);
      assert.deepEqual(await visibleClasses(page), expected, typed);
    }
    // A family with no match is hidden as a whole.
    assert.equal(await page.$$eval('.family', (s) => s.filter((e) => !e.hidden).length), 0);
  });
  await page.close();
});

test('a class followed from the index, then its reference button', async () => {
  const page = await open('index.html');
  await step(page, 'follow-class', async () => {
    await page.type('#search', 'warble');
    assert.equal(await follow(page, () => page.click('.family .entry:not([hidden]) a')),
      'help/warble~.html');
    assert.equal(await follow(page, () => page.click('a[data-link="quorvane_top_ref"]')),
      'ref/warble~.html');
    assert.match(await page.$eval('h1', (e) => e.textContent), /warble~/);
  });
  await page.close();
});

test('the see-also menu opens on a click and its rows lead to the right pages', async () => {
  const page = await open('help/cadence.html');
  await step(page, 'menu-mouse', async () => {
    assert.equal(await page.$eval('.menu-rows', (e) => e.hidden), true);
    await page.click('.menu-button');
    assert.equal(await page.$eval('.menu-rows', (e) => e.hidden), false);
    assert.equal(await page.$eval('.menu-button', (e) => e.getAttribute('aria-expanded')), 'true');
    // Header rows and the separator are shown but are no links.
    const rows = await page.$$eval('.menu-rows li', (li) =>
      li.map((e) => [e.textContent, !!e.querySelector('a[href]')]));
    assert.deepEqual(rows, [['(Objects:)', false], ['tally', true], ['warble~', true],
      ['', false], ['(Tutorials:)', false], ['Tutorial 12: Keeping Time', true],
      ['(Vignettes:)', false], ['How Time Moves: Clocks and the Transport', true]]);
    // A click elsewhere closes it again.
    await page.mouse.click(900, 700);
    assert.equal(await page.$eval('.menu-rows', (e) => e.hidden), true);
    await page.click('.menu-button');
    const [row] = await page.$$('xpath/.//a[text()="tally"]');
    assert.equal(await follow(page, () => row.click()), 'help/tally.html');
  });
  await page.close();
});

// Tabs to the menu, opens it with `key`, moves down to the row `text` and follows it.
async function keyboardTo(page, key, text) {
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(() => document.activeElement.classList.contains('menu-button'))) break;
  }
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('menu-button')),
    true, 'Tab reaches the menu');
  await page.keyboard.press(key);
  assert.equal(await page.$eval('.menu-rows', (e) => e.hidden), false, `${key} opens the menu`);
  for (let i = 0; i < 10; i++) {
    if (await page.evaluate(() => document.activeElement.textContent) === text) break;
    await page.keyboard.press('ArrowDown');
  }
  assert.equal(await page.evaluate(() => document.activeElement.textContent), text);
  return follow(page, () => page.keyboard.press('Enter'));
}

test('the see-also menu works from the keyboard', async () => {
  const page = await open('help/cadence.html');
  await step(page, 'menu-keyboard', async () => {
    // Enter opens on the first row that can be chosen; Escape closes and gives the focus back.
    await page.focus('.menu-button');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'tally');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.textContent),
      'How Time Moves: Clocks and the Transport');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('.menu-rows', (e) => e.hidden), true);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('menu-button')),
      true);
    await page.evaluate(() => document.activeElement.blur());

    assert.equal(await keyboardTo(page, 'Enter', 'warble~'), 'help/warble~.html');
    await page.goto(pathToFileURL(join(siteDir, 'help/cadence.html')).href);
    assert.equal(await keyboardTo(page, ' ', 'Tutorial 12: Keeping Time'), 'doc/tevchapter12.html');
    assert.match(await page.$eval('h1', (e) => e.textContent), /Tutorial 12: Keeping Time/);
    await page.goto(pathToFileURL(join(siteDir, 'help/cadence.html')).href);
    assert.equal(await keyboardTo(page, 'Enter', 'How Time Moves: Clocks and the Transport'),
      'doc/clock_and_transport.html');
  });
  await page.close();
});

test('the timing button opens the global transport', async () => {
  const page = await open('help/cadence.html');
  await step(page, 'timing', async () => {
    assert.equal(await follow(page, () => page.click('a[data-link="quorvane_global_transport"]')),
      'patcher/GlobalTransport.html');
    assert.equal(await page.$$eval('.window svg', (s) => s.length), 1);
  });
  await page.close();
});

test('a Kelo page is grey, the others keep their background', async () => {
  for (const [address, expected] of [['help/kelo.lens.html', [171, 179, 184]],
    ['help/tally.html', [255, 255, 255]]]) {
    const page = await open(address);
    await step(page, `background-${address}`, async () => {
      const fill = await page.$eval('rect[data-role="window"]', (e) => getComputedStyle(e).fill);
      const rgb = fill.match(/[\d.]+/g).map(Number);
      for (let i = 0; i < 3; i++) assert.ok(Math.abs(rgb[i] - expected[i]) <= 1, `${address}: ${fill}`);
    });
    await page.close();
  }
});

test('the pulse changes the reference button text colour within a second', async () => {
  const page = await open('help/cadence.html');
  await step(page, 'pulse', async () => {
    const changed = await page.evaluate(() => new Promise((resolve) => {
      const text = document.querySelector('g[data-varname="quorvane_top_ref"] text');
      const first = getComputedStyle(text).fill;
      const start = performance.now();
      (function look() {
        const now = getComputedStyle(text).fill;
        if (now !== first) resolve({ first, now, ms: performance.now() - start });
        else if (performance.now() - start > 1000) resolve(null);
        else requestAnimationFrame(look);
      })();
    }));
    assert.ok(changed, 'the colour did not change within a second');
  });
  await page.close();
});

test('nothing on any drawn page lies outside its window', async () => {
  const drawn = filesBelow(siteDir).filter((f) => /\/(help|patcher)\//.test(f));
  assert.ok(drawn.length >= 11);
  for (const file of drawn) {
    const page = await open(relative(siteDir, file));
    await step(page, `window-${relative(siteDir, file)}`, async () => {
      const outside = await page.evaluate(() => {
        const svg = document.querySelector('.window svg');
        const w = svg.width.baseVal.value, h = svg.height.baseVal.value;
        const out = [];
        for (const g of svg.querySelectorAll('g[data-box]')) {
          const b = g.getBBox();
          if (b.width === 0 && b.height === 0) continue;
          if (b.x < -0.5 || b.y < -0.5 || b.x + b.width > w + 0.5 || b.y + b.height > h + 0.5)
            out.push(`${g.dataset.class} ${g.dataset.varname || g.dataset.box}: ` +
              `${b.x},${b.y} ${b.width}x${b.height} in ${w}x${h}`);
        }
        return out;
      });
      assert.deepEqual(outside, [], relative(siteDir, file));
    });
    await page.close();
  }
});

test('axe finds no serious or critical violation on any kind of page', async () => {
  const axe = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  for (const [address, menuOpen] of [['index.html', false], ['help/cadence.html', false],
    ['help/cadence.html', true], ['help/kelo.lens.html', false], ['ref/cadence.html', false],
    ['doc/tevchapter12.html', false], ['patcher/GlobalTransport.html', false]]) {
    const page = await open(address);
    await step(page, `axe-${address}${menuOpen ? '-open' : ''}`, async () => {
      if (menuOpen) await page.click('.menu-button');
      await page.evaluate(axe);
      const found = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, [], address);
    });
    await page.close();
  }
});

test('every generated file passes the HTML validator', async () => {
  const { HtmlValidate } = require('html-validate');
  const validator = new HtmlValidate({ extends: ['html-validate:standard'] });
  const files = filesBelow(siteDir);
  assert.ok(files.length >= 30);
  const problems = [];
  for (const file of files) {
    const report = await validator.validateFile(file);
    for (const r of report.results)
      for (const m of r.messages)
        problems.push(`${relative(siteDir, file)}:${m.line}:${m.column}: ${m.ruleId}: ${m.message}`);
  }
  assert.deepEqual(problems, []);
});
