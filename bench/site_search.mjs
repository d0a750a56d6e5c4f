// One keystroke in the search of a site, timed by the browser's own clock: from the key's event
// to the end of the frame that shows its results. Opens the page with the search texts loaded,
// types a run of keys that narrow and widen the search, and prints the median and the slowest
// keystroke in milliseconds. The results shown are checked at the end.
// Usage: node bench/site_search.mjs PAGE.html (QUORVANE_BUILD_DIR names the build folder).
import { pathToFileURL } from 'node:url';

import { launch } from '../tests/browser/browser.mjs';

const file = process.argv[2];
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(pathToFileURL(file).href);
  await page.focus('#q');
  await page.waitForFunction(() => window.quorvane && window.quorvane.textsLoaded);
  await page.evaluate(() => {
    window.keystrokes = [];
    document.getElementById('q').addEventListener('keydown', (e) => {
      const start = e.timeStamp;
      // The frame after the key's input event is where the results are drawn.
      requestAnimationFrame(() => setTimeout(() => {
        window.keystrokes.push(performance.now() - start);
      }, 0));
    });
  });
  const keys = ['c', 'l', 's', '1', '2', 'Backspace', 'Backspace', '7', '~', 'Backspace',
    'Backspace', 'Backspace', 'Backspace', 'Backspace', 'x', 'Backspace', 't', 'h', 'e', ' ',
    'b', 'o', 'x', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace',
    'Backspace', 'c', 'l', 's', '9', '9', '9', '9'];
  // A reader's keys come at any moment of the screen's frame: each key waits a random part of a
  // frame (60 per second) after the last one was shown, so that the figures are not those of
  // keys sent always just after a frame began.
  for (const [i, key] of keys.entries()) {
    await new Promise((resolve) => setTimeout(resolve, Math.random() * 1000 / 60));
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.keystrokes.length > n, { polling: 2 }, i);
  }
  const times = await page.evaluate(() => window.keystrokes);
  const first = await page.$eval('#q-results [role="option"] .hit-name', (e) => e.textContent);
  if (first !== 'cls9999') throw new Error(`the first result for cls9999 is ${first}`);
  const sorted = [...times].sort((a, b) => a - b);
  process.stdout.write(`${sorted[Math.floor(sorted.length / 2)].toFixed(2)} ${sorted.at(-1).toFixed(2)}\n`);
  process.stderr.write(`keystrokes (ms): ${times.map((t) => t.toFixed(1)).join(' ')}\n`);
} finally {
  await browser.close();
}
