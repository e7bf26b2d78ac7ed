'use strict';
// A server can hold more files than the local listing reads (20 000): downloads stop at that
// count and are named, so the folder stays listable and later runs still work.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');

const FOLDER = '/home/u/笔记';
const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'sync-stores.js', 'sync.js'];
const MOST_FILES = 20000;
const quiet = { setTimeout: () => 0, clearTimeout: () => {}, setInterval: () => 0, clearInterval: () => {} };

// A folder one file short of the limit, synced, and a server that has two files more.
function nearlyFull() {
  const local = [];
  const remote = new Map();
  const files = {};
  for (let i = 1; i < MOST_FILES; i++) {
    const rel = 'f' + Math.floor(i / 1000) + '/' + i + '.md';
    local.push({ path: rel, size: 1, mtime: 1000 });
    remote.set(rel, { size: 1, mtime: 0, token: 't' + i });
    files[rel] = { lsize: 1, lmtime: 1000, lhash: 'h', rtoken: 't' + i };
  }
  remote.set('new-1.md', { size: 1, mtime: 0, token: 'n1' });
  remote.set('new-2.md', { size: 1, mtime: 0, token: 'n2' });
  const written = [];
  const kv = new Map();
  const shell = fakeShell({
    list_files: () => [...local, ...written.map((p) => ({ path: p.slice(FOLDER.length + 1), size: 1, mtime: 2000 }))],
    stat_file: ({ path }) => (written.includes(path) ? { size: 1, mtime: 2000 } : null),
    kv_get: ({ name }) => (kv.has(name) ? kv.get(name) : name === 'sync-last' ? null : { files, time: 1 }),
    kv_set: ({ name, value }) => kv.set(name, value) && null,
  });
  const page = loadPage(SCRIPTS, { shell, window: { crypto: globalThis.crypto, ...quiet } });
  page.window.makeStore = () => ({
    list: async () => remote,
    getFile: async (rel, file) => {
      written.push(file);
      return { size: 1, mtime: 2000, sha256: 'x' };
    },
  });
  page.run('state.folder = ' + JSON.stringify(FOLDER));
  page.run('state.settings = ' + JSON.stringify({ sync: { provider: 'webdav', url: 'https://dav.example/', remoteDir: 'P' } }));
  const toast = () => page.document.body.children.filter((el) => el.className.includes('toast')).map((el) => el.children[0].textContent).pop();
  return { window: page.window, written, toast };
}

test('downloads stop at 20 000 local files: the rest is named, not made, and the next run says so again', async () => {
  const c = nearlyFull();
  for (const run of ['first', 'next']) {
    const stats = await c.window.runSync();
    assert.equal(c.window.syncState.error, '', run);
    assert.deepEqual(c.written, [FOLDER + '/new-1.md'], run + ': one file made, the one that fits');
    assert.equal(stats.down, run === 'first' ? 1 : 0, run);
    assert.equal(c.toast(), (run === 'first' ? '同步完成：下载 1，' : '同步完成：') + '跳过 1 个超出本地 20 层或 20000 个文件上限的文件（new-2.md）', run);
  }
});
