'use strict';
// Byte replies large enough that WebKit hands them to the page in many pieces: they are put
// together in order, whole, and an empty one stays empty.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { launch } = require('./harness');
const { started } = require('./editor_support');

const SIZES = { 'empty.bin': 0, 'odd.bin': 3 * 1048576 + 4097, 'large.bin': 24 * 1048576 };
const FILES = Object.fromEntries(Object.entries(SIZES).map(([name, size]) => [name, crypto.randomBytes(size)]));
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

let app;
before(async () => {
  app = await launch({ files: FILES });
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

test('read_binary replies arrive whole and in order, and written back they make the same file', async () => {
  for (const name of Object.keys(FILES)) {
    const got = await app.runAsync(
      `const [source, target, done] = arguments;
       (async () => {
         const bytes = await window.api.readBinary(source);
         const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
         await window.api.writeBinary(target, bytes);
         return { size: bytes.length, sha: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
       })().then(done, (e) => done({ error: String(e) }));`,
      [app.path(name), app.path('copy-' + name)]
    );
    assert.deepEqual(got, { size: SIZES[name], sha: sha256(FILES[name]) }, name);
    assert.equal(sha256(app.read('copy-' + name)), sha256(FILES[name]), name);
  }
});

test('an answer the page writes into is its own: the file and a later reading of it stay as they were', async () => {
  const got = await app.runAsync(
    `const [source, done] = arguments;
     const hex = async (bytes) =>
       Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
     (async () => {
       const first = await window.api.readBinary(source);
       const marks = [0, 4096, first.length >> 1, first.length - 1];
       for (const at of marks) first[at] ^= 0xff;
       const second = await window.api.readBinary(source);
       return { kept: marks.every((at) => first[at] === (second[at] ^ 0xff)), sha: await hex(second) };
     })().then(done, (e) => done({ error: String(e) }));`,
    [app.path('odd.bin')]
  );
  assert.deepEqual(got, { kept: true, sha: sha256(FILES['odd.bin']) });
  assert.equal(sha256(app.read('odd.bin')), sha256(FILES['odd.bin']));
});

test('bytes written back are those the page holds: an answer as read, changed in places, or a part of it', async () => {
  const size = SIZES['odd.bin'];
  // Each case: the bytes the page flips in its answer, and the part it writes (all of it when null).
  const cases = [
    ['as read', [], null],
    ['its first byte changed', [0], null],
    ['changed either side of a page edge', [4095, 4096], null],
    ['its last byte changed', [size - 1], null],
    ['all but its last byte', [], [0, size - 1]],
    ['a part from inside a page', [], [4097, size - 7]],
    ['a part from a page edge, changed', [8192], [4096, size]],
  ];
  for (const [i, [name, flips, part]] of cases.entries()) {
    const got = await app.runAsync(
      `const [source, target, flips, part, done] = arguments;
       (async () => {
         const bytes = await window.api.readBinary(source);
         for (const at of flips) bytes[at] ^= 0xff;
         await window.api.writeBinary(target, part ? bytes.subarray(part[0], part[1]) : bytes);
         return 'written';
       })().then(done, (e) => done(String(e)));`,
      [app.path('odd.bin'), app.path(`back-${i}.bin`), flips, part]
    );
    assert.equal(got, 'written', name);
    const want = Buffer.from(FILES['odd.bin']);
    for (const at of flips) want[at] ^= 0xff;
    assert.ok(app.read(`back-${i}.bin`).equals(part ? want.subarray(part[0], part[1]) : want), name);
  }
  assert.equal(sha256(app.read('odd.bin')), sha256(FILES['odd.bin']));
});
