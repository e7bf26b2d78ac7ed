'use strict';
// The folder commands through the real bridge: the tree, the two listings, and the folder
// watcher's refresh reaching the page.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launch } = require('./harness');
const { started } = require('./editor_support');

let app;
before(async () => {
  app = await launch({
    files: {
      'notes/b10.md': '# 十\n第十篇',
      'notes/b9.md': '---\ntitle: t\n---\n# 九\n第九篇',
      'notes/sub/c.md': 'c',
      'notes/pic.png': 'png',
      'notes/.git/HEAD': 'ref',
      'notes/node_modules/m.md': 'm',
    },
  });
  await started(app);
});
after(() => app && app.close());

test('set_folder answers the tree, remembers the folder, and a change there reaches the page as a refresh', async () => {
  await app.run(`window.__menu = [];
    window.api.on('menu', (...args) => window.__menu.push(args));`);
  const dir = app.path('notes');
  const { ok, value } = await app.invoke('set_folder', { dir });
  assert.equal(ok, true);
  assert.equal(value.root, dir);
  assert.deepEqual(
    value.tree.map((e) => [e.name, e.dir]),
    [['sub', true], ['b9.md', false], ['b10.md', false]]
  );
  assert.equal(JSON.parse(fs.readFileSync(app.dataDir + '/settings.json')).lastFolder, dir);

  fs.writeFileSync(app.path('notes/new.md'), 'x');
  fs.writeFileSync(app.path('notes/new.md'), 'xy');
  assert.deepEqual(await app.waitFor('return window.__menu.length && window.__menu', { timeout: 30000 }), [
    ['refresh-folder'],
  ]);
});

test('list_files and list_articles answer through the bridge; a missing root is refused with the system text', async () => {
  const files = await app.invoke('list_files', { root: app.path('notes') });
  assert.equal(files.ok, true);
  assert.deepEqual(files.value.map((f) => f.path).sort(), ['b10.md', 'b9.md', 'new.md', 'pic.png', 'sub/c.md']);

  const missing = await app.invoke('list_files', { root: app.path('gone') });
  assert.equal(missing.ok, false);
  assert.match(missing.error, /列出文件失败：No such file or directory \(os error 2\)/);

  const cards = await app.invoke('list_articles', { dir: app.path('notes') });
  assert.equal(cards.ok, true);
  const b9 = cards.value.find((c) => c.name === 'b9');
  assert.deepEqual([b9.title, b9.excerpt], ['九', '第九篇']);
  assert.deepEqual(cards.value.map((c) => c.name).sort(), ['b10', 'b9', 'c', 'new']);
});
