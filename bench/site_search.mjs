// One keystroke in the search box of a site's index, timed by the browser's own clock: from the
// key's event to the end of the frame that shows the filtered index. Types a run of keys that
// narrow and widen the filter and prints the median and the slowest keystroke in milliseconds.
// Usage: node bench/site_search.mjs INDEX.html (QUORVANE_BUILD_DIR names the build folder).
import { pathToFileURL } from 'node:url';

import { launch } from '../tests/browser/browser.mjs';

const index = process.argv[2];
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(pathToFileURL(index).href);
  await page.evaluate(() => {
    window.keystrokes = [];
    document.getElementById('search').addEventListener('keydown', (e) => {
      const start = e.timeStamp;
      // The frame after the key's input event is where the filtered index is drawn.
      requestAnimationFrame(() => setTimeout(() => {
        window.keystrokes.push(performance.now() - start);
      }, 0));
    });
  });
  await page.focus('#search');
  const keys = ['c', 'l', 's', '1', '2', 'Backspace', 'Backspace', '7', '~', 'Backspace',
    'Backspace', 'Backspace', 'Backspace', 'Backspace', 'x', 'Backspace'];
  for (const [i, key] of keys.entries()) {
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.keystrokes.length > n, {}, i);
  }
  const times = await page.evaluate(() => window.keystrokes);
  const shown = await page.$$eval('.family .entry', (e) => e.filter((x) => !x.hidden).length);
  if (shown !== 10000) throw new Error(`the index shows ${shown} classes at the end, not 10000`);
  const sorted = [...times].sort((a, b) => a - b);
  process.stdout.write(`${sorted[Math.floor(sorted.length / 2)].toFixed(2)} ${sorted.at(-1).toFixed(2)}\n`);
  process.stderr.write(`keystrokes (ms): ${times.map((t) => t.toFixed(1)).join(' ')}\n`);
} finally {
  await browser.close();
}
