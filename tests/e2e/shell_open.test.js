'use strict';
// What the shell-open commands hand to the desktop, seen by a default handler of the test's
// own: a .desktop file in XDG_DATA_HOME, made the default in mimeapps.list, that writes each
// argument it gets to a file.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./harness');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TYPES = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'inode/directory'];

let app;
let log;

function installOpener(a) {
  log = a.path('opened.log');
  const script = a.path('record-open.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const apps = path.join(a.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'penlume-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=${TYPES.join(';')};\n`
  );
  fs.writeFileSync(
    path.join(a.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\n' + TYPES.map((t) => `${t}=penlume-test-opener.desktop`).join('\n') + '\n'
  );
}

// GIO answers before the handler has run: wait for the lines to arrive.
async function openedLines(count) {
  for (let i = 0; i < 200; i++) {
    const lines = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    if (lines.length >= count) return lines;
    await sleep(50);
  }
  throw new Error('the handler did not run');
}

before(async () => {
  app = await launch();
  installOpener(app);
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
  await openedLines(1);
  await sleep(300);
  assert.deepEqual(fs.readFileSync(log, 'utf8').split('\n').filter(Boolean), [url]);
  fs.rmSync(log);
});

test('open_user_dir opens folders inside the data folder only', async () => {
  const outside = path.join(app.dataDir, '..', 'x');
  for (const sub of ['../x', '/tmp/penlume-e2e-outside']) {
    assert.deepEqual(await app.invoke('open_user_dir', { sub }), { ok: true, value: null }, sub);
  }
  assert.deepEqual(await app.invoke('open_user_dir', { sub: 'images' }), { ok: true, value: null });
  const lines = await openedLines(1);
  await sleep(300);
  assert.equal(fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).length, 1);
  assert.match(lines[0], /Penlume\/images\/?$/);
  assert.ok(fs.statSync(path.join(app.dataDir, 'images')).isDirectory());
  assert.equal(fs.existsSync(outside), false);
  assert.equal(fs.existsSync('/tmp/penlume-e2e-outside'), false);
  fs.rmSync(log);
});
