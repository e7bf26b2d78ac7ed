'use strict';
// Picture and binary-file commands through the real bridge: what the page sends reaches the
// disk exactly, and what it reads back is the file itself.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { launch } = require('./harness');
const { started } = require('./editor_support');

const RANDOM = crypto.randomBytes(1 << 20);
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

let app;
before(async () => {
  app = await launch({
    files: {
      '文档/笔记.md': '# 笔记\n',
      'bytes/random.bin': RANDOM,
      'bytes/empty.bin': '',
      'odd/a b#%中.png': 'png',
    },
  });
  execFileSync('mkfifo', [app.path('bytes/fifo.bin')]);
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

// A page call's outcome: {value} or {error}.
function pageCall(body, args = []) {
  return app.runAsync(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => ${body})
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    args
  );
}

test('a pasted picture lands beside its Chinese document under a cleaned name, never over another', async () => {
  const doc = app.path('文档/笔记.md');
  const bytes = [137, 80, 78, 71, 0, 255, 1];
  const save = `window.api.saveImage({ data: new Uint8Array(arguments[0]), name: '截图 一(1).png', docPath: arguments[1] })`;
  const first = await pageCall(save, [bytes, doc]);
  const second = await pageCall(save, [bytes, doc]);
  assert.deepEqual(first, { value: { local: app.path('文档/assets/截图_一_1_.png'), src: 'assets/截图_一_1_.png' } });
  assert.deepEqual(second, { value: { local: app.path('文档/assets/截图_一_1_-1.png'), src: 'assets/截图_一_1_-1.png' } });
  assert.deepEqual([...app.read('文档/assets/截图_一_1_.png')], bytes);
  assert.deepEqual([...app.read('文档/assets/截图_一_1_-1.png')], bytes);
});

test('read_binary hands back exactly the file, an empty one too, and refuses a FIFO at once', async () => {
  const digest = `window.api.readBinary(arguments[0]).then(async (b) =>
    ({ length: b.length, sha: [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))]
      .map((x) => x.toString(16).padStart(2, '0')).join('') }))`;
  assert.deepEqual(await pageCall(digest, [app.path('bytes/random.bin')]), {
    value: { length: RANDOM.length, sha: sha256(RANDOM) },
  });
  assert.deepEqual(await pageCall(digest, [app.path('bytes/empty.bin')]), { value: { length: 0, sha: sha256(Buffer.alloc(0)) } });
  assert.deepEqual(await pageCall('window.api.readBinary(arguments[0])', [app.path('bytes/fifo.bin')]), {
    error: 'Invalid argument (os error 22)',
  });
  // The command thread was never held: the next call answers as well.
  assert.deepEqual(await pageCall('window.api.statFile(arguments[0])', [app.path('bytes/fifo.bin')]), { value: null });
});

test('write_binary writes the page bytes into a new folder and stat_file reports them', async () => {
  const target = app.path('导出/新/random.bin');
  const written = await pageCall(
    `window.api.readBinary(arguments[0]).then((b) => window.api.writeBinary(arguments[1], b))`,
    [app.path('bytes/random.bin'), target]
  );
  assert.equal(written.value.size, RANDOM.length);
  assert.ok(fs.readFileSync(target).equals(RANDOM));
  assert.deepEqual(await pageCall('window.api.statFile(arguments[0])', [target]), written);
});

test('both local-file URLs the page builds resolve back to the file', async () => {
  const file = app.path('odd/a b#%中.png');
  const refs = await app.run(
    `return [window.api.assetFile(arguments[0]), window.__PENLUME__.convertFileSrc(arguments[0])]`,
    [file]
  );
  assert.notEqual(refs[0], refs[1]);
  for (const ref of refs) {
    assert.deepEqual(await pageCall('window.api.resolveRef(arguments[0], null)', [ref]), { value: file }, ref);
  }
});
