// `quorvane lsp` through the protocol client library of npm (vscode-jsonrpc with
// vscode-languageserver-protocol, installed by scripts/deps into BUILD_DIR/node/lsp): positions
// in both encodings at check's places, completion, hover, definitions and links, the answers to
// what the server does not know, and bad input on the wire.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildDir, checkFindings, docsCopy, quorvane, seen } from './common.mjs';

const require = createRequire(join(buildDir, 'node', 'lsp', 'package.json'));
const rpc = require('vscode-jsonrpc/node');
const proto = require('vscode-languageserver-protocol');

const ref = 'refpages/core/tally.tevref.xml';
const uri = (path) => pathToFileURL(path).href;

// A server on a copy of the example documentation and a connection to it.
async function start(docs, encodings) {
  const child = spawn(quorvane, ['lsp'], { cwd: docs, stdio: ['pipe', 'pipe', 'pipe'] });
  child.stderr.resume();
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin));
  const diagnostics = new Map();  // uri -> [versions of publications, last list]
  const waiters = [];
  conn.onNotification(proto.PublishDiagnosticsNotification.type, (p) => {
    diagnostics.set(p.uri, p.diagnostics);
    for (const w of waiters.splice(0)) w();
  });
  conn.listen();
  const init = await conn.sendRequest(proto.InitializeRequest.type, {
    processId: process.pid, rootUri: uri(docs), workspaceFolders: null,
    capabilities: encodings ? { general: { positionEncodings: encodings } } : {},
  });
  await conn.sendNotification(proto.InitializedNotification.type, {});
  // The diagnostics of `path` once a publication satisfies `ok`.
  const published = async (path, ok = () => true) => {
    for (;;) {
      const d = diagnostics.get(uri(path));
      if (d && ok(d)) return d;
      await new Promise((resolve) => waiters.push(resolve));
    }
  };
  const open = (path, text) => conn.sendNotification(proto.DidOpenTextDocumentNotification.type,
    { textDocument: { uri: uri(path), languageId: 'xml', version: 1, text } });
  let version = 1;
  const change = (path, text) => {
    diagnostics.delete(uri(path));
    return conn.sendNotification(proto.DidChangeTextDocumentNotification.type,
      { textDocument: { uri: uri(path), version: ++version }, contentChanges: [{ text }] });
  };
  return { child, conn, init, published, open, change, exited };
}

// The character offset (UTF-16 units or bytes) of a check column (characters from 1) on a line.
function units(lineText, column, encoding) {
  const chars = Array.from(lineText).slice(0, column - 1).join('');
  return encoding === 'utf-8' ? Buffer.byteLength(chars, 'utf8') : chars.length;
}

for (const encoding of ['utf-16', 'utf-8']) {
  test(`diagnostics at check's places, counted in ${encoding}`, async () => {
    const edit = ['<seealso name="sift"/>', '<!-- é😀 --><seealso name="sifter"/>'];
    const live = docsCopy();
    const saved = docsCopy({ [ref]: [edit] });
    const s = await start(live.docs, encoding === 'utf-8' ? ['utf-8', 'utf-16'] : undefined);
    try {
      assert.equal(s.init.capabilities.positionEncoding, encoding);
      const path = join(live.docs, ref);
      const text = readFileSync(path, 'utf8');
      await s.open(path, text);
      await s.published(path);
      const edited = text.replace(edit[0], edit[1]);
      await s.change(path, edited);
      const got = await s.published(path, (d) => d.length > 0);
      const lines = edited.split('\n');
      // Back from the client's units to check's columns.
      const back = got.map((d) => {
        const line = lines[d.range.start.line];
        let col = 1;
        while (units(line, col, encoding) < d.range.start.character) col++;
        return seen(d.range.start.line + 1, col, d.severity, d.code, d.message);
      }).sort();
      const want = checkFindings(saved.docs, ref);
      assert.ok(want.some((f) => f.includes('seealso-undocumented')), want.join('\n'));
      assert.deepEqual(back, want);
      const d = got.find((x) => x.code === 'seealso-undocumented');
      const prefix = '  <!-- é😀 -->';
      assert.equal(d.range.start.character,
        encoding === 'utf-8' ? Buffer.byteLength(prefix) : prefix.length);
    } finally {
      s.conn.dispose();
      s.child.kill();
      live.remove();
      saved.remove();
    }
  });
}

test('completion, hover, definitions and links name what the tree knows', async () => {
  const live = docsCopy();
  const s = await start(live.docs);
  try {
    const refPath = join(live.docs, ref);
    const text = readFileSync(refPath, 'utf8');
    await s.open(refPath, text);
    const lines = text.split('\n');
    const row = lines.findIndex((l) => l.includes('<seealso name="sift"/>'));
    const at = { textDocument: { uri: uri(refPath) }, position: { line: row, character: 18 } };
    const items = await s.conn.sendRequest(proto.CompletionRequest.type, at);
    const sift = items.find((i) => i.label === 'sift');
    assert.equal(sift.detail, 'Route messages by their first word');
    assert.ok(items.some((i) => i.label === 'tevchapter03' && i.detail.includes('Counting Things')));
    const hover = await s.conn.sendRequest(proto.HoverRequest.type, at);
    assert.match(hover.contents.value, /Route messages by their first word/);
    const def = await s.conn.sendRequest(proto.DefinitionRequest.type, at);
    assert.equal(def.uri, uri(join(live.docs, 'refpages/core/sift.tevref.xml')));
    const links = await s.conn.sendRequest(proto.DocumentLinkRequest.type,
      { textDocument: { uri: uri(refPath) } });
    assert.ok(links.some((l) => l.target === uri(join(live.docs, 'tutorials/tevchapter03.tevtut.xml'))));

    // The project file: its keys, and rule codes inside a text, with their explanation.
    const toml = join(live.docs, 'quorvane.toml');
    const tomlText = 'root = "."\n[check]\nignore = ["unknown-class", "no-such-rule"]\n';
    await s.open(toml, tomlText);
    const keys = await s.conn.sendRequest(proto.CompletionRequest.type,
      { textDocument: { uri: uri(toml) }, position: { line: 1, character: 0 } });
    assert.ok(keys.some((i) => i.label === 'warnings-as-errors'));
    const codes = await s.conn.sendRequest(proto.CompletionRequest.type,
      { textDocument: { uri: uri(toml) }, position: { line: 2, character: 11 } });
    assert.ok(codes.some((i) => i.label === 'seealso-undocumented'));
    const rule = await s.conn.sendRequest(proto.HoverRequest.type,
      { textDocument: { uri: uri(toml) }, position: { line: 2, character: 13 } });
    assert.match(rule.contents.value, /unknown-class.*headless host has no module/);
    const bad = await s.published(toml, (d) => d.length > 0);
    assert.deepEqual(bad.map((d) => [d.range.start.line, d.message]),
      [[2, 'no rule has the code no-such-rule']]);

    // What the server does not know: a request is answered MethodNotFound, a notification
    // ignored, and the server goes on.
    await assert.rejects(s.conn.sendRequest('quorvane/nosuch', {}),
      (e) => e.code === proto.ErrorCodes.MethodNotFound);
    await s.conn.sendNotification('quorvane/nosuch', {});
    await s.conn.sendRequest(proto.ShutdownRequest.type);
    await s.conn.sendNotification(proto.ExitNotification.type);
    assert.equal(await s.exited, 0);
  } finally {
    s.conn.dispose();
    s.child.kill();
    live.remove();
  }
});

test('bad input on the wire is answered and the stream goes on; a client that goes away ends it', async () => {
  const child = spawn(quorvane, ['lsp'], { stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  let out = '';
  child.stdout.on('data', (b) => { out += b.toString(); });
  const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  child.stdin.write('Content-Length: lots\r\n\r\n');
  child.stdin.write(frame('{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {'));
  child.stdin.write(frame('[' .repeat(100000) + ']'.repeat(100000)));
  child.stdin.write(frame(JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'initialize',
    params: { capabilities: {} } })));
  for (let i = 0; i < 200 && !out.includes('"id":2'); i++) await new Promise((r) => setTimeout(r, 25));
  assert.match(out, /"id":2,"result":\{"capabilities"/);
  assert.equal((out.match(/-32700/g) || []).length, 2);  // the header and the text that is no JSON
  assert.match(out, /-32600/);  // the message nested too deep is no request
  child.stdin.end();
  assert.equal(await exited, 1);
});
