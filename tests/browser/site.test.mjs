// The site of the example documentation in a real browser: the search box, the links of the
// reference button, the timing button and the see-also menu (by mouse and by keyboard), the
// colours and the pulse, and what checkers no one here wrote say of every page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

import { buildDir, launch, require, sourceDir, step } from './browser.mjs';

const examples = join(sourceDir, 'examples', 'docs');
let browser, workDir, siteDir, generatedDir;

// A generated tree beside the examples: classes of every family, each with a help page whose
// window is wider than a phone, and tutorials whose words only their text holds.
function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function generatedSite() {
  const dir = join(workDir, 'generated');
  const names = [];
  for (let i = 0; i < 12; i++)
    names.push([`gen${i}`, `gen${i}~`, `lum.gen${i}`, `kelo.gen${i}`][i % 4]);
  for (const cls of names) {
    write(join(dir, 'root', 'refpages', `${cls}.tevref.xml`),
      `<?xml version="1.0"?><tevref class="${cls}"><digest>The ${cls} box, generated</digest>` +
      `<description>It stands for a class of a real package.</description>` +
      `<seealso name="${names[(names.indexOf(cls) + 1) % names.length]}"/>` +
      `<seealso name="genchapter1"/></tevref>`);
    write(join(dir, 'docs', `${cls}.tevhelp`), JSON.stringify({ patcher: { rect: [0, 0, 900, 500],
      boxes: [{ box: { tevclass: 'newobj', text: 'quorvane', patching_rect: [20, 120, 80, 22] } }],
      lines: [] } }));
  }
  for (let i = 1; i <= 3; i++)
    write(join(dir, 'root', 'tutorials', `genchapter${i}.tevtut.xml`),
      `<chapter name="Generated ${i}"><title>Part ${i}</title>` +
      `<p>Only this chapter speaks of the word zyxwords${i}.</p></chapter>`);
  execFileSync(join(buildDir, 'quorvane'), ['site', '--root', join(dir, 'root'), join(dir, 'docs'),
    '-o', join(dir, 'out')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return join(dir, 'out');
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-site-'));
  siteDir = join(workDir, 'site');
  execFileSync(join(buildDir, 'quorvane'), ['site', '--root', examples, examples, '-o', siteDir],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  generatedDir = generatedSite();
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

// The names the search's results show, in their order.
async function results(page) {
  return page.$$eval('#q-results [role="option"] .hit-name', (e) => e.map((x) => x.textContent));
}

async function search(page, text) {
  await page.$eval('#q', (e) => { e.value = ''; });
  await page.type('#q', text);
  return results(page);
}

test('the search in the bar ranks names, digests and texts, marks the matches, and keys work', async () => {
  const page = await open('index.html');
  await step(page, 'search', async () => {
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    await page.keyboard.type('wobbl');
    assert.deepEqual(await results(page), ['warble~']);
    // Within a rank the shorter names come first.
    for (const [typed, expected] of [['subtract', ['-']],
      ['lum.t', ['lum.tint', 'lum.mosaic', 'The Colour of Things', 'Lumbra Tutorial 4: Tiles and Tints']],
      ['no such thing', []]]) assert.deepEqual(await search(page, typed), expected, typed);
    assert.deepEqual((await search(page, 'lum.')).slice(0, 2), ['lum.tint', 'lum.mosaic']);
    // Exact name, then prefix, then a part of the name, then the digest, then the text.
    const tally = await search(page, 'tally');
    assert.equal(tally[0], 'tally');
    const ranked = await search(page, 'time');
    assert.deepEqual(ranked.slice(0, 2), ['Tutorial 12: Keeping Time',
      'How Time Moves: Clocks and the Transport']);
    assert.ok(ranked.includes('cadence'), ranked.join());
    // The count says how many of each kind it found.
    const [, all, classes, documents] = (await page.$eval('#q-count', (e) => e.textContent))
      .match(/^(\d+) matches: (\d+) classes, (\d+) documents/);
    assert.deepEqual([+all, +classes + +documents, +documents], [ranked.length, ranked.length, 2]);
    assert.deepEqual(await page.$$eval('#q-results li:first-child mark', (m) => m.map((e) => e.textContent)),
      ['Time']);
    // Each result says its kind; a class's in its family's colour.
    const kinds = await page.$$eval('#q-results .kind', (k) => k.map((e) => e.textContent));
    assert.deepEqual(kinds.slice(0, 2), ['tutorial', 'vignette']);
    await search(page, 'warble');
    const kind = await page.$eval('#q-results .kind', (e) => getComputedStyle(e).backgroundColor);
    assert.notEqual(kind, 'rgb(217, 217, 217)');
    // Arrows choose, Escape closes, Enter follows.
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.$eval('#q', (e) => e.getAttribute('aria-activedescendant')), 'q-opt-0');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#q-panel', (e) => e.hidden), true);
    await search(page, 'tally');
    assert.equal(await follow(page, () => page.keyboard.press('Enter')), 'help/tally.html');
  });
  await page.close();
});

test('a word found only in a tutorial\'s text is found from a help page', async () => {
  const page = await open('help/tally.html');
  await step(page, 'search-text', async () => {
    // "milliseconds, then in note values" is said in the text of Tutorial 12 alone.
    await page.focus('#q');
    await page.waitForFunction(() => window.quorvane && document.querySelector('script[src$="search.js"]'));
    await page.type('#q', 'then in note values');
    await page.waitForFunction(() => document.querySelectorAll('#q-results [role="option"]').length > 0);
    assert.deepEqual(await results(page), ['Tutorial 12: Keeping Time']);
    assert.match(await page.$eval('#q-results .hit-text', (e) => e.textContent), /then in note values/);
    assert.equal(await follow(page, () => page.click('#q-results [role="option"]')),
      'doc/tevchapter12.html');
  });
  await page.close();
});

test('a class followed from the index, then its reference button', async () => {
  const page = await open('index.html');
  await step(page, 'follow-class', async () => {
    assert.equal(await follow(page, () => page.click('.family a.name[href="help/warble~.html"]')),
      'help/warble~.html');
    assert.equal(await follow(page, () => page.click('a[data-link="quorvane_top_ref"]')),
      'ref/warble~.html');
    assert.match(await page.$eval('h1', (e) => e.textContent), /warble~/);
  });
  await page.close();
});

test('index rows with and without a picture line up their names', async () => {
  const page = await open('index.html');
  await step(page, 'index-rows', async () => {
    const lefts = await page.$$eval('.family .entries .name', (n) => n.map((e) => e.getBoundingClientRect().left));
    assert.ok(lefts.length >= 14);
    assert.ok(lefts.every((x) => Math.abs(x - lefts[0]) < 0.5), lefts.join());
  });
  await page.close();
});

test('the reference page names the documents of its see-also by their titles', async () => {
  const page = await open('ref/cadence.html');
  await step(page, 'ref-titles', async () => {
    const seen = await page.$$eval('.seealso li', (l) => l.map((e) => e.textContent));
    assert.ok(seen.includes('Tutorial 12: Keeping Time'), seen.join());
    assert.ok(!seen.includes('tevchapter12'), seen.join());
    // Headings carry ids and a mark that links to them.
    const heads = await page.$$eval('main h2', (h) => h.map((e) => [e.id, e.querySelector('.anchor')?.getAttribute('href')]));
    assert.ok(heads.some(([id]) => id === 'see-also'), heads.join());
    for (const [id, href] of heads) assert.equal(href, `#${id}`);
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
  for (let i = 0; i < 80; i++) {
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

test('axe finds no serious or critical violation on any kind of page, light or dark', async () => {
  const axe = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  for (const [address, menuOpen, scheme, typed] of [['index.html', false, 'light', 'time'],
    ['index.html', false, 'dark', 'time'], ['help/cadence.html', false, 'light'],
    ['help/cadence.html', true, 'dark'], ['help/kelo.lens.html', false, 'light'],
    ['ref/cadence.html', false, 'dark'], ['doc/tevchapter12.html', false, 'light'],
    ['doc/tevchapter12.html', false, 'dark'], ['patcher/GlobalTransport.html', false, 'dark']]) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 800 });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(pathToFileURL(join(siteDir, address)).href);
    await step(page, `axe-${address}-${scheme}${menuOpen ? '-open' : ''}`, async () => {
      if (menuOpen) await page.click('.menu-button');
      if (typed) await page.type('#q', typed);
      await page.evaluate(axe);
      const found = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, [], `${address} (${scheme})`);
    });
    await page.close();
  }
});

test('every generated file passes the HTML validator', async () => {
  const { HtmlValidate } = require('html-validate');
  const validator = new HtmlValidate({ extends: ['html-validate:standard'] });
  const files = filesBelow(siteDir).filter((f) => f.endsWith('.html'));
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

// Every page of the site as a reader opens it.
function pagesOfSite(dir = siteDir) {
  return filesBelow(dir).filter((f) => f.endsWith('.html') && !f.endsWith('404.html'))
    .map((f) => relative(dir, f));
}

// The examples' site and the generated one, each page by its address in its site.
function everyPage() {
  return [siteDir, generatedDir].flatMap((dir) => pagesOfSite(dir).map((a) => [dir, a]));
}

test('at 390x844 no page scrolls sideways, and the sidebar hides behind a button', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844 });
  for (const [dir, address] of everyPage()) {
    await page.goto(pathToFileURL(join(dir, address)).href);
    await step(page, `narrow-${address}`, async () => {
      const [scroll, width] = await page.evaluate(() =>
        [document.scrollingElement.scrollWidth, window.innerWidth]);
      assert.ok(scroll <= width, `${address}: ${scroll} px wide in ${width}`);
    });
  }
  await page.goto(pathToFileURL(join(siteDir, 'help/cadence.html')).href);
  await step(page, 'narrow-sidebar', async () => {
    const shown = () => page.$eval('#sidebar', (e) => getComputedStyle(e).display !== 'none');
    assert.equal(await shown(), false);
    // The whole drawing is in view, scaled down.
    const right = await page.$eval('.window svg', (e) => e.getBoundingClientRect().right);
    assert.ok(right <= 390, `the drawing reaches ${right}`);
    // The search's results lie inside the screen.
    await page.type('#q', 'time');
    const panel = await page.$eval('#q-panel', (e) => {
      const r = e.getBoundingClientRect();
      return [r.left, r.right, document.scrollingElement.scrollWidth];
    });
    assert.ok(panel[0] >= 0 && panel[1] <= 390 && panel[2] <= 390, panel.join());
    await page.keyboard.press('Escape');
    await page.click('.nav-toggle');
    assert.equal(await shown(), true);
    assert.equal(await page.$eval('.nav-toggle', (e) => e.getAttribute('aria-expanded')), 'true');
  });
  await page.close();
});

test('the dark toggle changes the frame, keeps the drawing and sticks across pages', async () => {
  const page = await open('help/cadence.html');
  await step(page, 'dark', async () => {
    const colours = () => page.evaluate(() => [getComputedStyle(document.body).backgroundColor,
      getComputedStyle(document.querySelector('#sidebar')).backgroundColor,
      getComputedStyle(document.querySelector('rect[data-role="window"]')).fill]);
    const before = await colours();
    await page.click('.theme-toggle');
    const after = await colours();
    assert.notEqual(after[0], before[0]);
    assert.notEqual(after[1], before[1]);
    assert.equal(after[2], before[2], 'the drawing keeps its colours');
    const dark = after[0];
    await page.goto(pathToFileURL(join(siteDir, 'ref/tally.html')).href);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), dark);
    await page.click('.theme-toggle');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), before[0]);
  });
  await page.close();
});

test('every sidebar and breadcrumb link leads to a page, the current one marked', async () => {
  const exists = new Set([siteDir, generatedDir].flatMap((d) => filesBelow(d)));
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  for (const [dir, address] of everyPage()) {
    await page.goto(pathToFileURL(join(dir, address)).href);
    await step(page, `links-${address}`, async () => {
      await page.$$eval('#sidebar details', (d) => d.forEach((e) => { e.open = true; }));
      const links = await page.$$eval('#sidebar a, .crumbs a, .pager a', (a) => a.map((e) => e.href));
      assert.ok(links.length >= 2, address);
      for (const href of links) {
        assert.ok(exists.has(fileURLToPath(href.split('#')[0])), `${address}: ${href}`);
      }
      const current = await page.$$eval('#sidebar [aria-current="page"]', (a) => a.map((e) => e.href));
      if (/^(help|doc)\//.test(address) && address !== 'help/kelo.lens.html')
        assert.equal(current.length, 1, `${address}: ${current.join()}`);
    });
  }
  // Previous and next follow the tutorials in the menu's order; breadcrumbs name the family.
  await page.goto(pathToFileURL(join(siteDir, 'doc/tevchapter12.html')).href);
  assert.deepEqual(await page.$$eval('.pager a', (a) => a.map((e) => e.getAttribute('rel'))), ['prev', 'next']);
  await page.goto(pathToFileURL(join(siteDir, 'help/warble~.html')).href);
  assert.deepEqual(await page.$$eval('.crumbs li', (l) => l.map((e) => e.textContent)),
    ['Index', 'Ulk', 'warble~']);
  await page.close();
});

test('every link over a drawing covers its drawn text and box', async () => {
  const drawn = everyPage().filter(([, f]) => /^(help|patcher)\//.test(f));
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  let compared = 0;
  for (const [dir, address] of drawn) {
    await page.goto(pathToFileURL(join(dir, address)).href);
    await step(page, `hot-${address}`, async () => {
      const found = await page.evaluate(() => {
        const out = [];
        for (const hot of document.querySelectorAll('.window .hot[data-link]')) {
          const g = document.querySelector(`svg g[data-varname="${hot.dataset.link}"]`);
          if (!g) continue;
          const r = hot.getBoundingClientRect();
          for (const part of [g, ...g.querySelectorAll('text')]) {
            const b = part.getBoundingClientRect();
            if (b.width === 0 && b.height === 0) continue;
            const inside = b.left >= r.left - 0.5 && b.top >= r.top - 0.5 &&
              b.right <= r.right + 0.5 && b.bottom <= r.bottom + 0.5;
            out.push([hot.dataset.link, part.tagName, inside,
              `${b.left},${b.top} ${b.width}x${b.height} in ${r.left},${r.top} ${r.width}x${r.height}`]);
          }
        }
        return out;
      });
      for (const [link, what, inside, where] of found) assert.ok(inside, `${address} ${link} ${what}: ${where}`);
      compared += found.length;
    });
  }
  assert.ok(compared >= 20, `${compared} areas compared`);
  await page.close();
});

test('on a generated tree a word of a tutorial alone is found from a help page', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844 });
  await page.goto(pathToFileURL(join(generatedDir, 'help', 'lum.gen2.html')).href);
  await step(page, 'generated-search', async () => {
    await page.type('#q', 'zyxwords2');
    await page.waitForFunction(() => window.quorvane.textsLoaded &&
      document.querySelectorAll('#q-results [role="option"]').length > 0);
    assert.deepEqual(await results(page), ['Generated 2']);
    // The family of the page, its class marked, in the sidebar behind the button.
    assert.deepEqual(await page.$$eval('.crumbs li', (l) => l.map((e) => e.textContent)),
      ['Index', 'Lumbra', 'lum.gen2']);
    assert.equal(await page.$eval('#sidebar [aria-current="page"]', (a) => a.textContent), 'lum.gen2');
  });
  await page.close();
});

// Many matches of every rank and of names of many lengths, in no order of length: the first 50
// shown are those of a whole sort by rank, then length, then the index's order.
test('the search shows the first matches of the whole order, however many match', async () => {
  const dir = join(workDir, 'many');
  const names = [];
  for (let i = 0; i < 240; i++) {
    const tail = 'x'.repeat((i * 7) % 13) + i;
    names.push([`ab${tail}`, `q${tail}ab`, `z${tail}`, `ab`][i % 4 === 3 && i !== 3 ? i % 3 : i % 4]);
  }
  for (const cls of names) {
    write(join(dir, 'root', 'refpages', `${cls}.tevref.xml`),
      `<?xml version="1.0"?><tevref class="${cls}"><digest>${cls.startsWith('z') ? 'an ab box' : 'a box'}</digest></tevref>`);
  }
  write(join(dir, 'docs', 'ab.tevhelp'), JSON.stringify({ patcher: { rect: [0, 0, 400, 300],
    boxes: [{ box: { tevclass: 'newobj', text: 'quorvane', patching_rect: [20, 120, 80, 22] } }],
    lines: [] } }));
  execFileSync(join(buildDir, 'quorvane'), ['site', '--root', join(dir, 'root'), join(dir, 'docs'),
    '-o', join(dir, 'out')], { stdio: ['ignore', 'ignore', 'inherit'] });
  let nav = null;
  new Function('quorvane', readFileSync(join(dir, 'out', 'nav.js'), 'utf8'))({ nav: (d) => { nav = d; } });
  const order = nav.classes.map((c, i) => ({ n: c[0], d: c[3] || '', i }));
  const rank = (e) => {
    const l = e.n.toLowerCase(), at = l.indexOf('ab');
    if (at === 0) return l === 'ab' ? 0 : 1;
    return at > 0 ? 2 : e.d.toLowerCase().includes('ab') ? 3 : -1;
  };
  const expected = order.filter((e) => rank(e) >= 0)
    .sort((x, y) => rank(x) - rank(y) || x.n.length - y.n.length || x.i - y.i).map((e) => e.n);
  assert.ok(expected.length > 100, `${expected.length} matches`);
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(pathToFileURL(join(dir, 'out', 'index.html')).href);
  await step(page, 'search-order', async () => {
    await page.type('#q', 'ab');
    await page.waitForFunction(() => document.querySelectorAll('#q-results [role="option"]').length > 0);
    await page.waitForFunction(() => {
      const panel = document.getElementById('q-panel');
      panel.scrollTop = panel.scrollHeight;
      return document.querySelectorAll('#q-results [role="option"]').length === 50;
    }, { polling: 50 });
    assert.deepEqual(await results(page), expected.slice(0, 50));
    // A narrower query, then back: the same order again.
    await page.type('#q', 'x');
    await page.keyboard.press('Backspace');
    assert.deepEqual((await results(page)).slice(0, 5), expected.slice(0, 5));
  });
  await page.close();
});

test('the search draws the rows its panel shows, and more as it scrolls or the arrows go down', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 200 });
  await page.goto(pathToFileURL(join(generatedDir, 'index.html')).href);
  await step(page, 'search-rows', async () => {
    await page.type('#q', 'gen');
    await page.waitForFunction(() => document.querySelectorAll('#q-results [role="option"]').length > 0);
    const total = +(await page.$eval('#q-count', (e) => e.textContent)).match(/^(\d+) matches/)[1];
    const drawn = () => page.$$eval('#q-results [role="option"]', (r) => r.length);
    const first = await drawn();
    assert.ok(first < total, `${first} of ${total} rows drawn`);
    assert.ok(await page.$eval('#q-panel', (p) => p.scrollHeight > p.clientHeight), 'the rows fill the panel');
    // The rows drawn are those the panel shows: each begins above its lower edge, and each is as
    // high as its lines, so that none is cut inside but the last by the edge.
    const rows = await page.$$eval('#q-results [role="option"]', (r) => {
      const panel = document.getElementById('q-panel');
      const top = panel.getBoundingClientRect().top + panel.clientTop;
      return r.map((e) => ({ top: e.getBoundingClientRect().top - top, shown: panel.clientHeight,
        height: e.offsetHeight, inner: e.scrollHeight }));
    });
    for (const r of rows) {
      assert.ok(r.top < r.shown, `a row drawn ${r.top} px down a panel that shows ${r.shown} px`);
      assert.ok(r.inner <= r.height, `a row of ${r.height} px holds ${r.inner} px`);
    }
    // The arrows go past the drawn rows onto one drawn for them (and the panel, scrolled to
    // show it, may draw more).
    for (let i = 0; i <= first; i++) await page.keyboard.press('ArrowDown');
    assert.ok(await drawn() > first);
    assert.equal(await page.$eval('#q-results [aria-selected="true"]', (e) => e.id), `q-opt-${first}`);
    // Scrolling to the end draws the rest, in the order of the results.
    await page.waitForFunction((n) => {
      const panel = document.getElementById('q-panel');
      panel.scrollTop = panel.scrollHeight;
      return document.querySelectorAll('#q-results [role="option"]').length === n;
    }, { polling: 50 }, total);
    assert.deepEqual(await page.$$eval('#q-results [role="option"]', (r) => r.map((e) => e.id)),
      Array.from({ length: total }, (_, i) => `q-opt-${i}`));
  });
  await page.close();
});
