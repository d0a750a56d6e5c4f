// Neovim's own language client (Debian's neovim, headless) against `quorvane lsp`: the
// diagnostics it shows after a user's edits are check's findings of the same texts saved, at
// the same places; completion and definition answer at a see-also key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { checkFindings, docsCopy, quorvane, seen, sourceDir } from './common.mjs';

const ref = 'refpages/core/tally.tevref.xml';
const page = 'help/core/tally.tevhelp';

test('Neovim shows check\'s findings of the edited texts, completes keys and finds definitions', () => {
  const live = docsCopy();
  // The same edits as tests/lsp/nvim.lua types, saved.
  const saved = docsCopy({
    [ref]: [['<seealso name="sift"/>', '<seealso name="sifter"/>'],
      ['  <digest>Count the bangs it receives</digest>', '  <!-- no digest -->']],
  });
  try {
    const out = execFileSync('nvim', ['--headless', '-u', 'NONE', '-i', 'NONE', '-n', '-c',
      `luafile ${join(sourceDir, 'tests', 'lsp', 'nvim.lua')}`], {
      encoding: 'utf8', timeout: 90000, cwd: live.docs,
      env: { ...process.env, QUORVANE: quorvane, DOCS: live.docs },
    });
    const got = {};
    for (const line of out.split('\n').filter((l) => l.startsWith('{'))) {
      const j = JSON.parse(line);
      got[j.what] = j.value;
    }
    assert.equal(got.error, undefined, got.error);
    const shown = (list) => (Array.isArray(list) ? list : [])
      .map((d) => seen(d.line, d.col, d.severity, d.code, d.message)).sort();
    const refFindings = checkFindings(saved.docs, ref);
    assert.ok(refFindings.some((f) => f.includes('seealso-undocumented')), refFindings.join('\n'));
    assert.deepEqual(shown(got.ref), refFindings);
    const pageFindings = checkFindings(saved.docs, page);
    assert.ok(pageFindings.some((f) => f.includes('missing-digest')), pageFindings.join('\n'));
    assert.deepEqual(shown(got.page), pageFindings);
    const labels = got.completion.map((c) => c.label);
    for (const key of ['sift', 'tevchapter03', 'tidy_patching']) assert.ok(labels.includes(key), key);
    assert.equal(got.completion.find((c) => c.label === 'sift').detail,
      'Route messages by their first word');
    assert.deepEqual(got.definition, [join(live.docs, 'refpages/operators/modulo.tevref.xml')]);
  } finally {
    live.remove();
    saved.remove();
  }
});
