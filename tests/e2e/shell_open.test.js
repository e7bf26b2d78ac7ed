'use strict';
// What the shell-open commands hand to the desktop, seen by a default handler of the test's
// own: a .desktop file in XDG_DATA_HOME, made the default in mimeapps.list, that writes each
// argument it gets to a file.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./harness');
const { installOpener } = require('./opener');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Files too, programs among them: a program file that reached the handler would show here.
const TYPES = [
  'x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'inode/directory',
  'text/plain', 'text/markdown', 'application/octet-stream', 'application/x-shellscript', 'application/x-executable',
];

let app;
let opener;

before(async () => {
  app = await launch();
  opener = installOpener(app, TYPES);
});
after(async () => {
  if (app) await app.close();
});

test('open_external passes web addresses on unchanged and refuses every other scheme', async () => {
  for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'httpx://example.org']) {
    assert.deepEqual(await app.invoke('open_external', { url }), { ok: true, value: null }, url);
  }
  const url = 'HTTPS://Example.org/Some/Path?q=1';
  assert.deepEqual(await app.invoke('open_external', { url }), { ok: true, value: null });
  // The refused ones were asked first; only the web address reaches the handler.
  await opener.waitLines(1);
  await sleep(300);
  assert.deepEqual(opener.lines(), [url]);
  fs.rmSync(opener.log);
});

test('open_user_dir opens folders inside the data folder only', async () => {
  const outside = path.join(app.dataDir, '..', 'x');
  for (const sub of ['../x', '/tmp/penlume-e2e-outside']) {
    assert.deepEqual(await app.invoke('open_user_dir', { sub }), { ok: true, value: null }, sub);
  }
  assert.deepEqual(await app.invoke('open_user_dir', { sub: 'images' }), { ok: true, value: null });
  const lines = await opener.waitLines(1);
  await sleep(300);
  assert.equal(opener.lines().length, 1);
  assert.match(lines[0], /Penlume\/images\/?$/);
  assert.ok(fs.statSync(path.join(app.dataDir, 'images')).isDirectory());
  assert.equal(fs.existsSync(outside), false);
  assert.equal(fs.existsSync('/tmp/penlume-e2e-outside'), false);
  fs.rmSync(opener.log);
});

test('open_folder_path opens folders and documents with their handler and never runs a program', async () => {
  fs.rmSync(opener.log, { force: true });
  const docs = app.path('docs');
  fs.mkdirSync(docs, { recursive: true });
  fs.writeFileSync(path.join(docs, 'notes.md'), '# notes\n');
  fs.writeFileSync(path.join(docs, 'run.sh'), '#!/bin/sh\necho ran\n', { mode: 0o755 });
  fs.writeFileSync(path.join(docs, 'plain-script'), '#!/bin/sh\necho ran\n');
  for (const p of [path.join(docs, 'run.sh'), path.join(docs, 'plain-script'), 'docs', path.join(docs, 'notes.md'), docs]) {
    assert.deepEqual(await app.invoke('open_folder_path', { path: p }), { ok: true, value: null }, p);
  }
  await opener.waitLines(2);
  await sleep(300);
  assert.deepEqual(opener.lines().sort(), [docs, path.join(docs, 'notes.md')].sort());
  fs.rmSync(opener.log);
});

test('show_in_folder opens the folder holding the file when no file manager answers, and nothing for a missing path', async () => {
  fs.rmSync(opener.log, { force: true });
  const docs = app.path('reveal');
  fs.mkdirSync(docs, { recursive: true });
  fs.writeFileSync(path.join(docs, 'shown.md'), 'x');
  assert.deepEqual(await app.invoke('show_in_folder', { path: path.join(docs, 'missing.md') }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('show_in_folder', { path: path.join(docs, 'shown.md') }), { ok: true, value: null });
  await opener.waitLines(1);
  await sleep(300);
  assert.deepEqual(opener.lines(), [docs]);
  fs.rmSync(opener.log);
});
