'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');

// A local page shown in a frame must not reach the commands.
const FRAME = `<script>
fetch('ipc://localhost/platform_info', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
  .then((r) => parent.postMessage({ status: r.status }, '*'), (e) => parent.postMessage({ error: String(e) }, '*'));
</script>`;

let app;
before(async () => {
  app = await launch({ files: { 'lane/.keep': '', 'pics/a b.txt': '0123456789', 'pics/sub/keep.txt': 'x', 'frame.html': FRAME } });
});
after(async () => {
  if (app) await app.close();
});

test('the page comes from the embedded table and reaches the commands', async () => {
  await app.waitFor('return document.readyState === "complete"');
  assert.equal(await app.run('return location.href'), 'penlume://app/renderer/index.html');
  const info = await app.invoke('platform_info');
  assert.deepEqual(Object.keys(info.value).sort(), ['hostname', 'platform', 'titlebarHeight']);
  assert.equal(info.value.platform, 'linux');
  assert.equal(info.value.titlebarHeight, 36);
});

// i * 131 + (i >> 12), low byte: every page of it differs from the next.
const patternBytes = (size) => Buffer.from(Uint8Array.from({ length: size }, (_, i) => (i * 131 + (i >> 12)) & 255));

test('calls cross whole by the lane, which neither a frame nor a page script can reach', async () => {
  const size = 9 << 20;
  const r = await app.runAsync(
    `const [dir, size, done] = arguments;
     (async () => {
       const f = document.createElement('iframe');
       document.body.appendChild(f);
       const out = { whole: window.__PENLUME__.wholeBodies, inPage: typeof window.__penlumeLane,
         inFrame: typeof f.contentWindow.__penlumeLane };
       f.remove();
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i++) bytes[i] = (i * 131 + (i >> 12)) & 255;
       await window.api.writeBinary(dir + '/big.bin', bytes);
       await window.api.writeBinary(dir + '/part.bin', bytes.subarray(4095, 4095 + 5000));
       await window.api.writeBinary(dir + '/empty.bin', new Uint8Array(0));
       const back = await window.api.readBinary(dir + '/big.bin');
       out.readBack = back.length === size && back.every((b, i) => b === bytes[i]);
       out.emptyBack = (await window.api.readBinary(dir + '/empty.bin')).length;
       out.missing = await window.api.readBinary(dir + '/missing.bin').then(() => 'read', (e) => typeof e + ':' + !!String(e));
       done(out);
     })().catch((e) => done({ error: String(e) }));`,
    [app.path('lane'), size]
  );
  assert.deepEqual(r, { whole: true, inPage: 'undefined', inFrame: 'undefined', readBack: true, emptyBack: 0, missing: 'string:true' });
  const bytes = patternBytes(size);
  assert.ok(app.read('lane/big.bin').equals(bytes));
  assert.ok(app.read('lane/part.bin').equals(bytes.subarray(4095, 4095 + 5000)));
  assert.equal(app.read('lane/empty.bin').length, 0);
});

test('a long text saved crosses in pieces and arrives whole, a surrogate pair at a piece edge kept', async () => {
  // After one letter, emoji fill the first 2^21 characters: a piece edge there, at any even size of
  // piece, falls between the two halves of a pair.
  const emoji = 1 << 20;
  const text = 'a' + '😀'.repeat(emoji) + '正文\n'.repeat(emoji) + 'é'.repeat(100) + '😀';
  const r = await app.runAsync(
    `const [file, emoji, done] = arguments;
     const text = 'a' + '😀'.repeat(emoji) + '正文\\n'.repeat(emoji) + 'é'.repeat(100) + '😀';
     window.api.save({ filePath: file, content: text, manual: true })
       .then((saved) => done({ saved: !!saved, length: text.length }), (e) => done({ error: String(e) }));`,
    [app.path('lane/long.md'), emoji]
  );
  assert.deepEqual(r, { saved: true, length: text.length });
  assert.ok(app.read('lane/long.md').equals(Buffer.from(text, 'utf8')));
});

test('small calls sent behind large ones still being decoded run after them, each answered once', async () => {
  // Sent without waiting: each small reading must see what the large call before it wrote.
  const r = await app.runAsync(
    `const [dir, done] = arguments;
     (async () => {
       const shell = window.__PENLUME__;
       const answers = [];
       const calls = [];
       const track = (name, p) => calls.push(p.then((v) => answers.push(name) && v, (e) => answers.push(name) && { error: String(e) }));
       for (const [k, size] of [[1, 3 << 20], [2, 70 << 10], [3, 5000]]) {
         const bytes = new Uint8Array(size).fill(k);
         const path = dir + '/order.bin';
         track('write' + k, shell.invoke('write_binary', bytes, { headers: { 'x-path': encodeURIComponent(path) } }).then((w) => w.size));
         track('read' + k, shell.invoke('read_binary', { path }).then((b) => new Uint8Array(b)).then((b) => ({ size: b.length, first: b[0], last: b[b.length - 1] })));
         // A JSON body past what the main thread decodes, then a small one that reads its effect.
         track('set' + k, shell.invoke('set_settings', { patch: { orderProbe: String(k).repeat(8000 * k) } }).then(() => null));
         track('get' + k, shell.invoke('get_settings').then((s) => s.orderProbe.length + ':' + s.orderProbe[0]));
         track('bad' + k, shell.invoke('no_such_command'));
       }
       const values = await Promise.all(calls);
       done({ values, answered: answers.length });
     })().catch((e) => done({ error: String(e) }));`,
    [app.path('lane')]
  );
  const expected = [];
  for (const [k, size] of [[1, 3 << 20], [2, 70 << 10], [3, 5000]]) {
    expected.push(size, { size, first: k, last: k }, null, `${8000 * k}:${k}`, { error: 'Command no_such_command not found' });
  }
  assert.deepEqual(r.values, expected);
  assert.equal(r.answered, expected.length);
});

test('unknown commands, bad arguments and ungranted built-ins are refused with their texts', async () => {
  const cases = [
    ['no_such_command', {}, 'Command no_such_command not found'],
    ['Platform_Info', {}, 'Command Platform_Info not found'],
    ['open_path', { path: 5 }, 'invalid args `path` for command `open_path`: invalid type: integer `5`, expected a string'],
    ['open_path', {}, 'invalid args `path` for command `open_path`: command open_path missing required key path'],
    ['plugin:window|set_size', {}, 'plugin:window|set_size not allowed. Command not found in the permissions of window "main"'],
    ['plugin:opener|open_url', { url: 'https://example.org' }, 'plugin:opener|open_url not allowed. Command not found in the permissions of window "main"'],
  ];
  for (const [cmd, args, error] of cases) {
    const r = await app.invoke(cmd, args);
    assert.deepEqual(r, { ok: false, error }, cmd);
  }
});

test('granted built-ins answer, and those with no meaning here say so', async () => {
  assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '2.3.0' });
  assert.deepEqual(await app.invoke('plugin:window|is_fullscreen', { label: 'main' }), { ok: true, value: false });
  assert.deepEqual(await app.invoke('plugin:tray|new', {}), { ok: false, error: 'plugin:tray|new is not available on Linux' });
});

test('a navigation away from the page is refused', async () => {
  const before = await app.run('return location.href');
  for (const target of ['https://127.0.0.1:9/elsewhere', 'asset://localhost/' + encodeURIComponent(app.path('frame.html'))]) {
    await app.run('location.href = arguments[0]', [target]);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.run('return location.href'), before, target);
  }
});

test('local-file URLs serve regular files, with ranges, and nothing else', async () => {
  const fetchAsset = (p, headers) =>
    app.runAsync(
      `const done = arguments[arguments.length - 1];
       fetch(window.__PENLUME__.convertFileSrc(arguments[0]), { headers: arguments[1] })
         .then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ error: String(e) }));`,
      [p, headers || {}]
    );
  assert.deepEqual(await fetchAsset(app.path('pics/a b.txt')), { status: 200, body: '0123456789' });
  assert.deepEqual(await fetchAsset(app.path('pics/a b.txt'), { Range: 'bytes=2-4' }), { status: 206, body: '234' });
  assert.equal((await fetchAsset(app.path('pics/sub'))).status, 404);
  assert.equal((await fetchAsset(app.path('pics/missing.txt'))).status, 404);
  assert.equal((await fetchAsset(app.path('pics/a b.txt') + '\u0000x')).status, 404);
});

test('a frame from another origin cannot call commands', async () => {
  const r = await app.runAsync(
    `const done = arguments[arguments.length - 1];
     window.addEventListener('message', (e) => done(e.data), { once: true });
     // The page's policy refuses frames that are not https outright.
     document.addEventListener('securitypolicyviolation', (e) => done({ refused: e.effectiveDirective }), { once: true });
     const f = document.createElement('iframe');
     f.src = window.__PENLUME__.convertFileSrc(arguments[0]);
     document.body.appendChild(f);`,
    [app.path('frame.html')]
  );
  assert.ok(r.error || r.status === 403 || r.refused === 'frame-src', JSON.stringify(r));
});
