// What the language server's client tests share: a copy of the example documentation, the
// findings `quorvane check` gives of it, and those findings as the tests compare them.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const buildDir = process.env.QUORVANE_BUILD_DIR;
export const sourceDir = process.env.QUORVANE_SOURCE_DIR;
if (!buildDir || !sourceDir) throw new Error('QUORVANE_BUILD_DIR and QUORVANE_SOURCE_DIR must be set');
export const quorvane = join(buildDir, 'quorvane');

// A fresh copy of examples/docs; `edits` (file -> [from, to]...) applied to it.
export function docsCopy(edits = {}) {
  const top = mkdtempSync(join(tmpdir(), 'quorvane-lsp-'));
  const docs = join(top, 'docs');
  cpSync(join(sourceDir, 'examples', 'docs'), docs, { recursive: true });
  for (const [file, list] of Object.entries(edits)) {
    let text = readFileSync(join(docs, file), 'utf8');
    for (const [from, to] of list) {
      if (!text.includes(from)) throw new Error(`${file} holds no ${from}`);
      text = text.replace(from, to);
    }
    writeFileSync(join(docs, file), text);
  }
  return { docs, remove: () => rmSync(top, { recursive: true, force: true }) };
}

// check's findings of `file` in the tree `docs`, as "LINE:COL level code: text" (a finding
// without a place at 1:1, where the server puts it), sorted.
export function checkFindings(docs, file) {
  let out;
  try {
    out = execFileSync(quorvane, ['check', docs, '--json'], { encoding: 'utf8' });
  } catch (e) {
    out = e.stdout;  // exit status 1: an error was found
  }
  const seen = [];
  for (const line of out.split('\n').filter(Boolean)) {
    const j = JSON.parse(line);
    if (j.file !== join(docs, file)) continue;
    seen.push(`${j.line || 1}:${j.column || 1} ${j.level} ${j.code}: ${j.text}`);
  }
  return seen.sort();
}

export function seen(line, col, severity, code, message) {
  return `${line}:${col} ${severity === 1 ? 'error' : 'warning'} ${code}: ${message}`;
}
