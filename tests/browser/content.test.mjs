// The sections of reference files and the bodies of tutorials and vignettes in a real browser:
// hostile texts through every new field reach every kind of page, and no script of theirs runs,
// no request leaves the page, no style is added; every link of the new sections on the examples'
// site leads to a page (and an anchor to its heading).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { buildDir, launch, sourceDir, step } from './browser.mjs';

let browser, workDir;

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

// Texts that would run, fetch or restyle if any reached the page as markup.
const hostile = [
  '<script>window.__pwned = 1</script>',
  '"><img src="http://127.0.0.1:9/x.png" onerror="window.__pwned = 1">',
  "' onmouseover='window.__pwned = 1' x='",
  '<style>body { display: none } /* HOSTILE */</style>',
  'javascript:window.__pwned=1',
  '</textarea></title><svg onload="window.__pwned = 1">',
  'url(http://127.0.0.1:9/bg.png); background: red',
  '\u202e\u0000 &amp; &lt;b&gt;',
];
const xmlText = (s) => s.replace(/\u0000/g, '').replace(/&/g, '&amp;').replace(/</g, '&lt;')
  .replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function hostileTree(dir) {
  const h = hostile.map(xmlText);
  const all = h.join(' ');
  const items = (tag, attrs) => h.map((t) =>
    `<${tag} ${attrs.map((a) => `${a}="${t}"`).join(' ')}>${t} <em>${t}</em> <code>${t}</code>` +
    ` <link class="${t}"/> <link doc="${t}">${t}</link></${tag}>`).join('\n');
  const body = `<heading>${all}</heading><p>${all} <strong>${all}</strong> <link class="other"/>` +
    ` <link doc="tevchapter01"/></p><ul><li>${all}</li></ul><pre>${all}</pre>` +
    h.map((t) => `<picture src="${t}" alt="${t}">${t}</picture><patcher src="${t}">${t}</patcher>`).join('') +
    `<picture src="dot.svg" alt="${all}">${all}</picture><section title="${all}"><p>${all}</p></section>`;
  write(join(dir, 'root', 'pics', 'dot.svg'),
    '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>');
  write(join(dir, 'root', 'refpages', 'evil.tevref.xml'),
    `<?xml version="1.0"?><tevref class="evil"><digest>${all}</digest><description>${all}</description>` +
    `<arguments>${items('argument', ['name', 'type', 'optional'])}</arguments>` +
    `<inlets>${items('inlet', ['number', 'type'])}</inlets><outlets>${items('outlet', ['number', 'type'])}</outlets>` +
    `<messages>${items('message', ['name', 'args', 'inlet'])}</messages>` +
    `<attributes>${items('attribute', ['name', 'type', 'default'])}</attributes>` +
    `<examples>${items('example', ['src'])}<example src="other.tevhelp">${all}</example></examples>` +
    `<discussion>${body}</discussion><seealso name="other"/><seealso name="tevchapter01"/>` +
    `<seealso name="evil_vignette"/></tevref>`);
  write(join(dir, 'root', 'refpages', 'other.tevref.xml'),
    '<?xml version="1.0"?><tevref class="other"><digest>d</digest><description>e</description></tevref>');
  write(join(dir, 'root', 'tutorials', 'tevchapter01.tevtut.xml'),
    `<?xml version="1.0"?><chapter name="Tutorial 1: ${h[0]}">${body}</chapter>`);
  write(join(dir, 'root', 'docs', 'vignettes', 'core', 'evil_vignette.tevvig.xml'),
    `<?xml version="1.0"?><vignette name="${h[1]}">${body}</vignette>`);
  const page = JSON.stringify({ patcher: { rect: [0, 0, 500, 400],
    boxes: [{ box: { tevclass: 'newobj', text: 'quorvane', patching_rect: [20, 120, 80, 22] } }],
    lines: [] } });
  write(join(dir, 'docs', 'evil.tevhelp'), page);
  write(join(dir, 'docs', 'other.tevhelp'), page);
}

function site(args) {
  execFileSync(join(buildDir, 'quorvane'), ['site', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

function htmlFiles(dir) {
  const out = [];
  for (const e of readdirSync(dir, { withFileTypes: true, recursive: true }))
    if (e.isFile() && e.name.endsWith('.html')) out.push(join(e.parentPath ?? e.path, e.name));
  return out;
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'quorvane-content-'));
  hostileTree(join(workDir, 'evil'));
  site(['--root', join(workDir, 'evil', 'root'), join(workDir, 'evil', 'docs'), '-o',
    join(workDir, 'evil', 'out')]);
  cpSync(join(sourceDir, 'examples', 'docs'), join(workDir, 'examples'), { recursive: true });
  site([join(workDir, 'examples'), '-o', join(workDir, 'examples-out')]);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

// A page opened with every request that is not of the site's own files or data: noted.
async function open(file) {
  const page = await browser.newPage();
  const left = [];
  await page.setRequestInterception(true);
  page.on('request', (req) => {
    const url = req.url();
    if (url.startsWith('file:') || url.startsWith('data:')) req.continue();
    else {
      left.push(url);
      req.abort();
    }
  });
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  return { page, left };
}

test('hostile texts in every new field stay texts on every kind of page', async () => {
  const out = join(workDir, 'evil', 'out');
  const files = ['help/evil.html', 'ref/evil.html', 'doc/tevchapter01.html', 'doc/evil_vignette.html',
    'index.html'].map((f) => join(out, f));
  for (const f of files) assert.ok(existsSync(f), f);
  for (const file of files) {
    const { page, left } = await open(file);
    await step(page, 'content-hostile-' + file.split('/').slice(-2).join('-'), async () => {
      // Hover and search, so that handlers and the search's results would have their chance.
      for (const a of await page.$$('main a, main td, main p')) await a.hover().catch(() => {});
      await page.focus('#q');
      await page.keyboard.type('pwned');
      await new Promise((r) => setTimeout(r, 0));
      await page.waitForFunction(() => document.querySelector('#q-count').textContent !== '');
      const seen = await page.evaluate(() => ({
        pwned: window.__pwned,
        styles: [...document.querySelectorAll('style')].filter((s) => s.textContent.includes('HOSTILE')).length,
        styleSheets: document.styleSheets.length,
        handlers: [...document.querySelectorAll('*')].filter((e) =>
          [...e.attributes].some((a) => a.name.startsWith('on'))).length,
        scripts: [...document.querySelectorAll('script')].filter((s) => !s.src).length,
        red: [...document.querySelectorAll('main *')].filter((e) =>
          (e.getAttribute('style') || '').includes('red')).length,
        jsLinks: [...document.querySelectorAll('[href], [src]')].filter((e) =>
          /^\s*javascript:/i.test(e.getAttribute('href') || e.getAttribute('src') || '')).length,
        shown: document.body.innerText.includes('window.__pwned'),
      }));
      assert.equal(seen.pwned, undefined, 'no script of a text ran');
      assert.equal(seen.styles, 0, 'no style of a text was added');
      assert.equal(seen.styleSheets, 1, 'the site\'s style sheet alone');
      assert.equal(seen.handlers, 0, 'no element has a handler attribute');
      assert.equal(seen.scripts, 0, 'no inline script');
      assert.equal(seen.red, 0, 'no style attribute of a text');
      assert.equal(seen.jsLinks, 0, 'no javascript: address');
      if (!file.endsWith('index.html') && !file.includes('/help/'))
        assert.ok(seen.shown, 'the texts are shown as the texts they are');
      assert.deepEqual(left, [], 'no request left the page');
    });
    await page.close();
  }
});

test('every link of the new sections on the examples\' site leads to a page and its anchor', async () => {
  const out = join(workDir, 'examples-out');
  const pages = htmlFiles(join(out, 'ref')).concat(htmlFiles(join(out, 'doc')));
  let followed = 0;
  const anchors = new Set();
  for (const file of pages) {
    const { page, left } = await open(file);
    await step(page, 'content-links-' + file.split('/').slice(-2).join('-'), async () => {
      const links = await page.evaluate(() =>
        [...document.querySelectorAll('a.class-link, a.doc-link, figure a, nav.toc a, main h2 a.anchor')]
          .map((a) => a.href));
      const figures = await page.evaluate(() =>
        [...document.querySelectorAll('figure img')].map((i) => i.complete && i.naturalWidth > 0));
      assert.ok(figures.every(Boolean), 'every picture and patcher is drawn');
      for (const href of links) {
        const url = new URL(href);
        assert.equal(url.protocol, 'file:', href);
        const target = fileURLToPath(url);
        assert.ok(existsSync(target), `${file}: ${href} leads to no page`);
        followed++;
        if (!url.hash) continue;
        const id = decodeURIComponent(url.hash.slice(1));
        if (target === file) {
          assert.ok(await page.evaluate((i) => !!document.getElementById(i), id), `${href}: no such anchor`);
        } else if (!anchors.has(href)) {
          anchors.add(href);
          const p = await browser.newPage();
          await p.goto(href);
          assert.ok(await p.evaluate((i) => !!document.getElementById(i), id), `${href}: no such anchor`);
          await p.close();
        }
      }
      assert.deepEqual(left, []);
    });
    await page.close();
  }
  assert.ok(followed > 100, `only ${followed} links`);
});
