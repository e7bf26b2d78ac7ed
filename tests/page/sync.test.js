'use strict';
// The sync engine over an in-memory folder (behind the real bridge) and an in-memory store:
// the decision table, the deletion guard, the looks before overwriting, the reports, the schedule.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, fakeShell } = require('./support/page_context');

const FOLDER = '/home/u/笔记';
const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'sync-stores.js', 'sync.js'];
const enc = (text) => new TextEncoder().encode(text);
const dec = (bytes) => new TextDecoder().decode(bytes);

// Timers that move only when the test says so.
function fakeTimers() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  const add = (fn, ms, every) => {
    const id = ++seq;
    timers.set(id, { fn, at: now + (ms || 0), every: every ? ms : 0 });
    return id;
  };
  return {
    api: {
      setTimeout: (fn, ms) => add(fn, ms, false),
      clearTimeout: (id) => timers.delete(id),
      setInterval: (fn, ms) => add(fn, ms, true),
      clearInterval: (id) => timers.delete(id),
    },
    intervals: () => [...timers.values()].filter((t) => t.every).map((t) => t.every),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        const [id, t] = due;
        now = t.at;
        if (t.every) t.at += t.every;
        else timers.delete(id);
        t.fn();
      }
      now = end;
    },
  };
}

const localFailure = (message) => Object.assign(new Error(message), { local: true });
const hex = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The remote side: rel -> bytes and a version token that changes with every write. Its requests
// by path reach the computer's disk (`local`) as the native side would: `expect` checked just
// before the file is put in place, failures of the local file marked local.
class MemoryStore {
  constructor() {
    this.files = new Map();
    this.seq = 0;
    this.etags = true;
    this.calls = [];
    this.trash = [];
    this.hooks = {};
  }
  set(rel, text) {
    this.files.set(rel, { bytes: enc(text), token: 'v' + ++this.seq });
  }
  text(rel) {
    const f = this.files.get(rel);
    return f ? dec(f.bytes) : undefined;
  }
  async list() {
    this.calls.push('list');
    if (this.hooks.list) await this.hooks.list();
    return new Map([...this.files].map(([rel, f]) => [rel, { size: f.bytes.length, mtime: 0, token: f.token }]));
  }
  async get(rel) {
    this.calls.push('get ' + rel);
    if (this.hooks.get) await this.hooks.get(rel);
    return Uint8Array.from(this.files.get(rel).bytes);
  }
  // Hashed where it is, as the native side hashes a download: no bytes reach the page.
  async getHash(rel) {
    this.calls.push('hash ' + rel);
    const bytes = this.files.get(rel).bytes;
    return { sha256: hex(bytes), size: bytes.length };
  }
  async getFile(rel, file, root, expect) {
    const bytes = await this.get(rel);
    const { disk, fail, put } = this.local;
    const now = disk.get(file);
    const same = expect === null ? !now : !!now && now.mtime === expect.mtime && now.bytes.length === expect.size;
    if (!same) return { refused: 'changed' };
    if (fail.write === file) throw localFailure('File name too long (os error 36)');
    return { ...put(file, bytes), sha256: hex(bytes) };
  }
  async put(rel, bytes) {
    this.calls.push('put ' + rel);
    if (this.hooks.put) await this.hooks.put(rel);
    const token = 'v' + ++this.seq;
    this.files.set(rel, { bytes: Uint8Array.from(bytes), token });
    return this.etags ? token : null;
  }
  async putFile(rel, file) {
    const { disk, fail, reads } = this.local;
    reads.push(file);
    if (fail.read === file) throw localFailure('没有权限');
    const bytes = disk.get(file).bytes;
    return { token: await this.put(rel, bytes), hash: hex(bytes) };
  }
  // One call for several uploads, as the native side makes it: it stops after an exchange
  // that failed, leaving the later ones without an outcome.
  async putFiles(items) {
    this.calls.push('putFiles ' + items.length);
    const out = [];
    for (const { rel, file, root } of items) {
      try {
        out.push(await this.putFile(rel, file, root));
      } catch (e) {
        out.push({ error: e });
        if (e.transport) break;
      }
    }
    return out;
  }
  async remove(rel) {
    this.calls.push('remove ' + rel);
    this.trash.push([rel, this.text(rel)]);
    this.files.delete(rel);
  }
  async test() {
    return this.files.size;
  }
}

// One computer: its folder on a disk of path -> {bytes, mtime}, its trash, its key-value files.
function computer({ sync = {}, timers = fakeTimers(), window: extra = {} } = {}) {
  const disk = new Map();
  const kv = new Map();
  const trash = [];
  const reads = [];
  // Local names that were no UTF-8, as the native listing marks them.
  const unnamed = [];
  let clock = 1700000000000;
  const fail = {};
  const full = (rel) => FOLDER + '/' + rel;
  const put = (p, bytes, size) => {
    clock += 1000;
    disk.set(p, { bytes: Uint8Array.from(bytes), mtime: clock, size });
    return { mtime: clock, size: size === undefined ? bytes.length : size };
  };
  const sizeOf = (f) => (f.size === undefined ? f.bytes.length : f.size);
  const shell = fakeShell({
    list_files: ({ root }) => {
      if (fail.list) throw fail.list;
      const list = [...disk]
        .filter(([p]) => p.startsWith(root + '/'))
        .map(([p, f]) => ({ path: p.slice(root.length + 1), size: sizeOf(f), mtime: f.mtime }));
      if (fail.afterList) fail.afterList();
      return list.concat(unnamed.map((p) => ({ path: p, size: 0, mtime: 0, unusable: true })));
    },
    read_binary: ({ path: p }) => {
      reads.push(p);
      if (fail.read === p) throw '没有权限';
      const f = disk.get(p);
      if (!f) throw '没有这个文件';
      return f.bytes.slice().buffer;
    },
    hash_file: ({ path: p }) => {
      reads.push(p);
      if (fail.read === p) throw '没有权限';
      return { sha256: hex(disk.get(p).bytes), size: disk.get(p).bytes.length };
    },
    write_binary: (bytes, options) => {
      const p = decodeURIComponent(options.headers['x-path']);
      if (fail.write === p) throw 'File name too long (os error 36)';
      return put(p, bytes);
    },
    stat_file: ({ path: p }) => (disk.has(p) ? { mtime: disk.get(p).mtime, size: sizeOf(disk.get(p)) } : null),
    file_op: ({ op, a }) => {
      if (op !== 'trash') return { error: '未知操作' };
      if (fail.trash) return { error: fail.trash };
      trash.push([a, dec(disk.get(a).bytes)]);
      disk.delete(a);
      return { ok: true };
    },
    kv_get: ({ name }) => (kv.has(name) ? JSON.parse(kv.get(name)) : null),
    kv_set: ({ name, value }) => {
      if (fail.kvSet) throw fail.kvSet;
      kv.set(name, JSON.stringify(value));
      return null;
    },
  });
  const page = loadPage(SCRIPTS, { shell, window: { crypto: globalThis.crypto, ...timers.api, ...extra } });
  const { window, document, run } = page;
  const store = new MemoryStore();
  store.local = { disk, fail, put, reads };
  window.makeStore = () => store;
  const asks = [];
  let answer = 1;
  window.api.ask = async (options) => {
    asks.push(options);
    return answer;
  };
  run('state.folder = ' + JSON.stringify(FOLDER));
  run('state.settings = ' + JSON.stringify({ sync: { provider: 'webdav', url: 'https://dav.example/', remoteDir: 'Penlume', ...sync } }));
  const toasts = () => document.body.children.filter((el) => el.className.includes('toast')).map((el) => el.children[0].textContent);
  return {
    window,
    run,
    store,
    disk,
    unnamed,
    kv,
    trash,
    reads,
    calls: shell.calls,
    fail,
    asks,
    timers,
    answer: (i) => { answer = i; },
    cfg: (patch) => run('Object.assign(state.settings.sync, ' + JSON.stringify(patch) + ')'),
    write: (rel, text, size) => put(full(rel), enc(text), size),
    file: full,
    text: (rel) => (disk.has(full(rel)) ? dec(disk.get(full(rel)).bytes) : undefined),
    remove: (rel) => disk.delete(full(rel)),
    touch: (rel) => { clock += 1000; disk.get(full(rel)).mtime = clock; },
    sync: (opts) => window.runSync(opts),
    toast: () => toasts().pop(),
    baseline: () => {
      const names = [...kv.keys()].filter((k) => k !== 'sync-last');
      assert.ok(names.length <= 1, 'one baseline for one folder and place');
      return names.length ? JSON.parse(kv.get(names[0])).files : null;
    },
  };
}

const CONFLICT = /^a \(云端冲突 \d{4}-\d\d-\d\d \d{4}\)\.md$/;
const conflictCopies = (names) => [...names].filter((n) => CONFLICT.test(n));

// Both sides hold a.md ("base"), keep.md and keep2.md, and the baseline knows them.
async function synced() {
  const c = computer();
  for (const rel of ['a.md', 'keep.md', 'keep2.md']) c.write(rel, rel === 'a.md' ? 'base' : rel);
  await c.sync();
  assert.equal(c.store.files.size, 3);
  c.store.calls.length = 0;
  return c;
}

async function fresh() {
  const c = computer();
  c.write('keep.md', 'keep');
  await c.sync();
  c.store.calls.length = 0;
  return c;
}

test('the decision table: each case gives its job, both sides after it and the baseline entry', async () => {
  const rows = [
    ['local and remote new, same text: compared, nothing moves', fresh, (c) => { c.write('a.md', 'same'); c.store.set('a.md', 'same'); },
      { local: 'same', remote: 'same', entry: true, stats: {}, moved: ['hash a.md'] }],
    ['local and remote new, different: a conflict copy', fresh, (c) => { c.write('a.md', 'mine'); c.store.set('a.md', 'theirs'); },
      { local: 'mine', remote: 'mine', copy: 'theirs', entry: true, stats: { conflict: 1 }, moved: ['hash a.md', 'get a.md', /^put a \(云端冲突 .*\)\.md$/, 'put a.md'] }],
    ['local new: uploaded', fresh, (c) => c.write('a.md', 'mine'), { local: 'mine', remote: 'mine', entry: true, stats: { up: 1 } }],
    ['remote new: downloaded', fresh, (c) => c.store.set('a.md', 'theirs'), { local: 'theirs', remote: 'theirs', entry: true, stats: { down: 1 } }],
    ['both changed: the remote text under the conflict name', synced, (c) => { c.write('a.md', 'mine'); c.store.set('a.md', 'theirs'); },
      { local: 'mine', remote: 'mine', copy: 'theirs', entry: true, stats: { conflict: 1 } }],
    ['only local changed: uploaded', synced, (c) => c.write('a.md', 'mine'), { local: 'mine', remote: 'mine', entry: true, stats: { up: 1 } }],
    ['only remote changed: downloaded', synced, (c) => c.store.set('a.md', 'theirs'), { local: 'theirs', remote: 'theirs', entry: true, stats: { down: 1 } }],
    ['neither changed: nothing moves', synced, () => {}, { local: 'base', remote: 'base', entry: true, stats: {}, moved: [] }],
    ['deleted locally, changed remotely: downloaded again', synced, (c) => { c.remove('a.md'); c.store.set('a.md', 'theirs'); },
      { local: 'theirs', remote: 'theirs', entry: true, stats: { down: 1 } }],
    ['deleted locally: moved to the remote trash', synced, (c) => c.remove('a.md'),
      { local: undefined, remote: undefined, entry: false, stats: { delRemote: 1 }, remoteTrash: [['a.md', 'base']] }],
    ['deleted remotely, changed locally: uploaded again', synced, (c) => { c.store.files.delete('a.md'); c.write('a.md', 'mine'); },
      { local: 'mine', remote: 'mine', entry: true, stats: { up: 1 } }],
    ['deleted remotely: moved to the local trash', synced, (c) => c.store.files.delete('a.md'),
      { local: undefined, remote: undefined, entry: false, stats: { delLocal: 1 }, localTrash: [[FOLDER + '/a.md', 'base']] }],
    ['deleted on both sides: the entry is dropped', synced, (c) => { c.remove('a.md'); c.store.files.delete('a.md'); },
      { local: undefined, remote: undefined, entry: false, stats: {}, moved: [] }],
  ];
  for (const [name, start, change, want] of rows) {
    const c = await start();
    change(c);
    const stats = await c.sync();
    const zero = { up: 0, down: 0, delLocal: 0, delRemote: 0, conflict: 0, skipped: 0 };
    assert.deepEqual({ ...stats }, { ...zero, ...want.stats }, name);
    assert.equal(c.text('a.md'), want.local, name + ': local');
    assert.equal(c.store.text('a.md'), want.remote, name + ': remote');
    const copies = conflictCopies(c.store.files.keys());
    if (want.copy) {
      assert.equal(copies.length, 1, name + ': one conflict copy');
      assert.equal(c.text(copies[0]), want.copy, name + ': local copy');
      assert.equal(c.store.text(copies[0]), want.copy, name + ': remote copy');
    } else {
      assert.deepEqual(copies, [], name);
    }
    assert.deepEqual(c.trash, want.localTrash || [], name + ': local trash');
    assert.deepEqual(c.store.trash, want.remoteTrash || [], name + ': remote trash');
    if (want.moved) {
      const moved = c.store.calls.filter((x) => x !== 'list');
      assert.equal(moved.length, want.moved.length, name + ': transfers ' + moved);
      want.moved.forEach((m, i) => assert.ok(m instanceof RegExp ? m.test(moved[i]) : m === moved[i], name + ': transfers ' + moved));
    }
    const files = c.baseline();
    assert.equal('a.md' in files, want.entry, name + ': baseline entry');
    // The baseline describes both sides as they now are.
    for (const [rel, e] of Object.entries(files)) {
      const f = c.disk.get(FOLDER + '/' + rel);
      assert.deepEqual([e.lsize, e.lmtime], [f.bytes.length, f.mtime], name + ': ' + rel);
      assert.equal(e.rtoken, c.store.files.get(rel).token, name + ': ' + rel);
      assert.equal(e.lhash, await c.window.sha256(f.bytes), name + ': ' + rel);
    }
    assert.deepEqual(Object.keys(files).sort(), [...c.store.files.keys()].sort(), name + ': baseline paths');
  }
});

test('the deletion guard: which runs ask, what they say, and a cancel that changes nothing', async () => {
  const cases = [
    // [synced files, local deletions, remote deletions, asks]
    [3, 2, 0, false],
    [5, 3, 0, true],
    [6, 0, 3, true],
    [30, 5, 5, true],
    [40, 10, 0, false],
    [1, 1, 0, true],
  ];
  for (const [n, local, remote, asks] of cases) {
    const label = `${local + remote} of ${n}`;
    const c = computer();
    for (let i = 0; i < n; i++) c.write('f' + i + '.md', 'text ' + i);
    await c.sync();
    const before = c.kv.get([...c.kv.keys()].find((k) => k !== 'sync-last'));
    for (let i = 0; i < local; i++) c.remove('f' + i + '.md');
    for (let i = local; i < local + remote; i++) c.store.files.delete('f' + i + '.md');
    c.answer(1);
    const stats = await c.sync();
    assert.equal(c.asks.length, asks ? 1 : 0, label);
    if (!asks) {
      assert.equal(stats.delRemote + stats.delLocal, local + remote, label);
      continue;
    }
    const q = c.asks[0];
    assert.equal(q.message, `这次同步要删除 ${local + remote} 个文件，确定继续吗？`, label);
    assert.equal(
      q.detail,
      `本地删除 ${remote} 个（进系统回收站）、云端删除 ${local} 个（移到云端 .penlume-trash 文件夹）。\n` +
        '如果你没有删除过这么多文件，可能是同步地址填错了，建议点“取消”检查设置。',
      label,
    );
    assert.deepEqual([[...q.buttons], q.defaultId, q.cancelId], [['继续同步', '取消'], 1, 1], label);
    assert.equal(stats, undefined, label);
    assert.equal(c.toast(), '已取消同步，两边都没有改动', label);
    assert.equal(c.store.files.size, n - remote, label + ': remote untouched');
    assert.deepEqual([c.trash, c.store.trash], [[], []], label);
    assert.equal(c.kv.get([...c.kv.keys()].find((k) => k !== 'sync-last')), before, label + ': baseline untouched');
    assert.ok(c.window.renderSyncStatus && c.window.syncState.error === '', label);
  }
});

test('a silent run stopped by the guard keeps failing until a manual run is confirmed', async () => {
  const c = computer();
  for (let i = 0; i < 5; i++) c.write('f' + i + '.md', 'x' + i);
  await c.sync();
  for (let i = 0; i < 3; i++) c.store.files.delete('f' + i + '.md');
  const guard = '这次同步要删除 3 个文件，比例过大，已暂停自动同步。请手动点“立即同步”确认';
  for (let i = 0; i < 2; i++) {
    assert.equal(await c.sync({ silent: true }), undefined);
    assert.equal(c.window.syncState.error, guard);
    assert.equal(c.toast(), '同步失败：' + guard);
    assert.equal(c.disk.size, 5);
  }
  assert.equal(c.asks.length, 0, 'a silent run never asks');
  c.answer(0);
  const stats = await c.sync();
  assert.equal(stats.delLocal, 3);
  assert.deepEqual(c.trash.map(([p]) => p).sort(), [0, 1, 2].map((i) => FOLDER + '/f' + i + '.md'));
  assert.equal(c.toast(), '同步完成：本地删除 3');
  assert.equal((await c.sync({ silent: true })).delLocal, 0);
});

test('a side that lists none of the baseline\'s files trips the guard whatever the count', async () => {
  const c = computer();
  for (let i = 0; i < 30; i++) c.write('f' + i + '.md', 'x' + i);
  await c.sync();
  // A remote root answering 404 lists as empty: one deletion of 30 still stops the run.
  c.store.files = new Map();
  for (let i = 1; i < 30; i++) c.write('f' + i + '.md', 'edited ' + i);
  await c.sync({ silent: true });
  assert.equal(c.window.syncState.error, '这次同步要删除 1 个文件，比例过大，已暂停自动同步。请手动点“立即同步”确认');
  assert.equal(c.text('f0.md'), 'x0');
  await c.sync();
  assert.equal(c.asks.length, 1);
  assert.deepEqual([c.trash, c.store.files.size], [[], 0]);
});

test('reports: the parts that happened, the conflict notice, silence when nothing moved', async () => {
  const c = computer();
  c.write('a.md', 'a');
  c.write('big.bin', '', 60 * 1024 * 1024);
  c.store.set('b.md', 'b');
  await c.sync();
  assert.equal(c.toast(), '同步完成：上传 1，下载 1，跳过 1 个超过 50 MB 的文件（big.bin）');
  assert.ok(!c.reads.includes(FOLDER + '/big.bin') && !c.store.files.has('big.bin'), 'the big file is never read or sent');
  const count = () => c.window.document.body.children.filter((el) => el.className.includes('toast')).length;
  await c.sync();
  assert.equal(c.toast(), '同步完成：跳过 1 个超过 50 MB 的文件（big.bin）');
  // Silent runs tell of a large file once: the baseline remembers it was named.
  c.window.document.body.children.length = 0;
  await c.sync({ silent: true });
  assert.equal(count(), 0, 'a large file already told of');
  c.write('big2.bin', '', 60 * 1024 * 1024);
  await c.sync({ silent: true });
  assert.equal(c.toast(), '同步完成：跳过 1 个超过 50 MB 的文件（big2.bin）', 'only the new one');
  c.remove('big2.bin');
  c.remove('big.bin');
  await c.sync();
  assert.equal(c.toast(), '同步完成，两边已经一致');
  c.window.document.body.children.length = 0;
  await c.sync({ silent: true });
  assert.equal(count(), 0, 'a silent run with nothing to say says nothing');
  c.write('a.md', 'mine');
  c.store.set('a.md', 'theirs');
  await c.sync({ silent: true });
  assert.equal(c.toast(), '同步完成。有 1 个文件两边都改过，云端版本已另存为“(云端冲突 …)”副本，请对比后合并');
});

test('a touch without change moves nothing and refreshes the entry', async () => {
  const c = await synced();
  c.touch('a.md');
  const stats = await c.sync();
  assert.deepEqual(c.store.calls, ['list']);
  assert.equal(stats.up + stats.down, 0);
  assert.equal(c.baseline()['a.md'].lmtime, c.disk.get(FOLDER + '/a.md').mtime);
  c.reads.length = 0;
  await c.sync();
  assert.deepEqual(c.reads, [], 'an unchanged size and time is never read');
});

test('a server without version tokens: a second listing fills them, and the next run moves nothing', async () => {
  const c = computer();
  c.store.etags = false;
  c.write('a.md', 'a');
  await c.sync();
  assert.deepEqual(c.store.calls, ['list', 'put a.md', 'list']);
  assert.equal(c.baseline()['a.md'].rtoken, c.store.files.get('a.md').token);
  c.store.calls.length = 0;
  await c.sync();
  assert.deepEqual(c.store.calls, ['list']);
});

test('look again before writing: a file changed or made during a run is never overwritten or trashed', async () => {
  // Written while the download's GET was under way: kept, and the next run makes a conflict copy.
  const c = await synced();
  c.store.set('a.md', 'theirs');
  c.store.hooks.get = async () => { c.write('a.md', 'typed meanwhile'); };
  await c.sync();
  assert.equal(c.text('a.md'), 'typed meanwhile');
  c.store.hooks.get = null;
  await c.sync();
  assert.deepEqual([c.text('a.md'), c.store.text('a.md')], ['typed meanwhile', 'typed meanwhile']);
  const copies = conflictCopies(c.store.files.keys());
  assert.deepEqual(copies.map((n) => [c.text(n), c.store.text(n)]), [['theirs', 'theirs']]);

  // Made locally after the listing, before its download: left alone.
  const d = await fresh();
  d.store.set('a.md', 'theirs');
  d.store.hooks.get = async () => { d.write('a.md', 'new here'); };
  await d.sync();
  assert.equal(d.text('a.md'), 'new here');

  // Edited after the listing that decided its deletion: kept, and the next run uploads it.
  const e = await synced();
  e.store.files.delete('a.md');
  e.fail.afterList = () => {
    e.fail.afterList = null;
    e.write('a.md', 'edited');
  };
  await e.sync();
  assert.deepEqual(e.trash, []);
  await e.sync();
  assert.equal(e.store.text('a.md'), 'edited');

  // Made again locally before its remote deletion: the remote file stays.
  const f = await synced();
  f.remove('a.md');
  f.fail.afterList = () => {
    f.fail.afterList = null;
    f.write('a.md', 'back');
  };
  await f.sync();
  assert.deepEqual(f.store.trash, []);
  assert.equal(f.store.text('a.md'), 'base');
});

test('conflict copies never overwrite: a taken name gets " 2", " 3" before ")"', async () => {
  // The run's clock stands at 15:07 on 2 May 2025.
  class At1507 extends Date {
    constructor(...args) {
      if (args.length) super(...args);
      else super(2025, 4, 2, 15, 7, 30);
    }
  }
  const c = computer({ window: { Date: At1507 } });
  c.write('a.md', 'mine');
  c.write('a (云端冲突 2025-05-02 1507).md', 'old copy here');
  c.store.set('a (云端冲突 2025-05-02 1507 2).md', 'old copy there');
  c.store.set('a.md', 'theirs');
  await c.sync();
  assert.equal(c.text('a (云端冲突 2025-05-02 1507).md'), 'old copy here');
  assert.equal(c.store.text('a (云端冲突 2025-05-02 1507 2).md'), 'old copy there');
  assert.equal(c.text('a (云端冲突 2025-05-02 1507 3).md'), 'theirs');
  assert.equal(c.store.text('a (云端冲突 2025-05-02 1507 3).md'), 'theirs');
  assert.deepEqual([c.text('a.md'), c.store.text('a.md')], ['mine', 'mine']);
});

test('conflictName: the local minute between stem and extension', () => {
  const c = computer();
  const at = new Date(2025, 4, 2, 15, 7);
  const cases = [
    ['notes/a.md', 'notes/a (云端冲突 2025-05-02 1507).md'],
    ['README', 'README (云端冲突 2025-05-02 1507)'],
    ['v1.2/readme', 'v1.2/readme (云端冲突 2025-05-02 1507)'],
    ['a.tar.gz', 'a.tar (云端冲突 2025-05-02 1507).gz'],
  ];
  for (const [rel, want] of cases) assert.equal(c.window.conflictName(rel, at), want);
  // Cut to 255 bytes at a character boundary, the tag and extension kept.
  const bytes = (text) => Buffer.byteLength(text);
  const longCases = [
    ['n'.repeat(251) + '.md', 'n'.repeat(255 - 31 - 3) + ' (云端冲突 2025-05-02 1507).md'],
    ['dir/' + '字'.repeat(83) + '.md', 'dir/' + '字'.repeat(73) + ' (云端冲突 2025-05-02 1507).md'],
    ['😀'.repeat(60) + '.md', '😀'.repeat(55) + ' (云端冲突 2025-05-02 1507).md'],
    ['a.' + 'e'.repeat(250), 'a.' + 'e'.repeat(255 - 31 - 2) + ' (云端冲突 2025-05-02 1507)'],
  ];
  for (const [rel, want] of longCases) {
    const got = c.window.conflictName(rel, at);
    assert.equal(got, want, rel.slice(0, 20));
    assert.ok(bytes(got.split('/').pop()) <= 255, rel.slice(0, 20));
  }
  assert.equal(c.window.conflictName('x.md', new Date(2025, 0, 9, 8, 5)), 'x (云端冲突 2025-01-09 0805).md');
});

test('a failed run keeps its baseline and deletes nothing it had not done; the next run ends equal', async () => {
  const faults = [
    ['the folder listing is rejected', true, (c) => { c.fail.list = '文件夹读取不完整'; }, '文件夹读取不完整'],
    ['the remote listing throws', true, (c) => { c.store.hooks.list = async () => { throw new Error('读取远程文件列表失败：500'); }; }, '读取远程文件列表失败：500'],
    ['the baseline cannot be written', false, (c) => { c.fail.kvSet = '磁盘已满'; }, '磁盘已满'],
  ];
  for (const [name, listing, fault, msg] of faults) {
    const c = await synced();
    const before = JSON.stringify(c.baseline());
    c.write('b.md', 'new');
    c.store.files.delete('keep.md');
    c.store.set('a.md', 'theirs');
    fault(c);
    assert.equal(await c.sync({ silent: true }), undefined, name);
    assert.equal(c.window.syncState.error, msg, name);
    assert.equal(c.toast(), '同步失败：' + msg, name);
    assert.equal(JSON.stringify(c.baseline()), before, name + ': baseline');
    if (listing) assert.deepEqual([c.text('keep.md'), c.text('a.md')], ['keep.md', 'base'], name + ': nothing changed');
    assert.equal(c.window.syncState.running, false, name);

    Object.assign(c.fail, { list: null, kvSet: null });
    c.store.hooks = {};
    assert.ok(await c.sync({ silent: true }), name + ': a clean run');
    const local = [...c.disk.keys()].map((p) => p.slice(FOLDER.length + 1)).sort();
    assert.deepEqual(local, [...c.store.files.keys()].sort(), name + ': the same files');
    for (const rel of local) assert.equal(c.text(rel), c.store.text(rel), name + ': ' + rel);
    assert.deepEqual([c.text('a.md'), c.text('b.md'), c.text('keep.md')], ['theirs', 'new', undefined], name);
  }
});

// Each fault costs its own file: the run does every other job, keeps them in its baseline and
// names what it could not do; the next run does only that.
test('a job that cannot be done is named and left for the next run; the rest is done and kept', async () => {
  const transport = (message) => Object.assign(new Error(message), { transport: true });
  const faults = [
    { name: 'an upload answers 507', change: (c) => c.write('b.md', 'new'),
      fault: (c) => { c.store.hooks.put = async (rel) => { if (rel === 'b.md') throw new Error('上传 b.md 失败：507 网盘空间不足'); }; },
      named: '上传 b.md 失败：507 网盘空间不足', then: (c) => assert.equal(c.store.text('b.md'), 'new') },
    { name: 'a download cannot be written here', change: (c) => c.store.set('b.md', 'theirs'),
      fault: (c) => { c.fail.write = c.file('b.md'); },
      named: '写入本地 b.md 失败：File name too long (os error 36)', then: (c) => assert.equal(c.text('b.md'), 'theirs') },
    { name: 'the local trash refuses', change: (c) => c.store.files.delete('keep2.md'),
      fault: (c) => { c.fail.trash = '无法移到回收站'; },
      named: '移到本地回收站 keep2.md 失败：无法移到回收站', then: (c) => assert.equal(c.text('keep2.md'), undefined) },
    { name: 'a local file cannot be read', change: (c) => c.write('b.md', 'locked'),
      fault: (c) => { c.fail.read = c.file('b.md'); },
      named: '读取本地 b.md 失败：没有权限', then: (c) => assert.equal(c.store.text('b.md'), 'locked') },
    { name: 'one upload is cut off', change: (c) => c.write('b.md', 'new'),
      fault: (c) => { c.store.hooks.put = async (rel) => { if (rel === 'b.md') throw transport('上传 b.md 失败：连接中断'); }; },
      named: '上传 b.md 失败：连接中断', then: (c) => assert.equal(c.store.text('b.md'), 'new') },
  ];
  for (const k of faults) {
    const c = await synced();
    c.write('up.md', 'mine');
    c.store.set('down.md', 'theirs');
    k.change(c);
    k.fault(c);
    const stats = await c.sync({ silent: true });
    assert.equal(c.window.syncState.error, '', k.name);
    assert.deepEqual([stats.up, stats.down], [1, 1], k.name + ': the other jobs done');
    assert.ok(c.toast().startsWith('同步完成，但有 1 个文件没有同步：' + k.named + '。'), k.name + ': ' + c.toast());
    const base = c.baseline();
    assert.ok('up.md' in base && 'down.md' in base, k.name + ': what was done is kept');

    Object.assign(c.fail, { write: null, trash: null, read: null });
    c.store.hooks = {};
    c.store.calls.length = 0;
    const next = await c.sync({ silent: true });
    assert.equal(c.window.syncState.error, '', k.name);
    assert.deepEqual(c.store.calls.filter((x) => / (up|down)\.md$/.test(x)), [], k.name + ': nothing done again');
    assert.equal(next.up + next.down + next.delLocal + next.delRemote, 1, k.name + ': only the left job');
    k.then(c);
  }
});

test('uploads one after another go out by one call, each recorded with the hash of what it sent', async () => {
  const c = await synced();
  const rels = ['n1.md', 'n2.md', 'n3.md', 'n4.md'];
  for (const rel of rels) c.write(rel, 'text of ' + rel);
  c.store.set('down.md', 'theirs');
  const stats = await c.sync();
  assert.deepEqual([stats.up, stats.down], [4, 1]);
  assert.deepEqual(c.store.calls.filter((x) => x.startsWith('putFiles')), ['putFiles 4']);
  const base = c.baseline();
  for (const rel of rels) {
    assert.equal(c.store.text(rel), 'text of ' + rel);
    assert.equal(base[rel].lhash, hex(enc('text of ' + rel)), rel);
  }
  // A lone upload goes by itself.
  c.write('one.md', 'one');
  c.store.calls.length = 0;
  await c.sync();
  assert.deepEqual(c.store.calls.filter((x) => x.startsWith('put')), ['put one.md']);
});

test('a server that stops answering ends the run after three jobs, keeping what was done', async () => {
  const c = await synced();
  for (const rel of ['n1.md', 'n2.md', 'n3.md', 'n4.md', 'n5.md']) c.write(rel, rel);
  c.store.set('down.md', 'theirs');
  c.store.hooks.put = async () => { throw Object.assign(new Error('上传失败：连接被拒绝'), { transport: true }); };
  assert.equal(await c.sync({ silent: true }), undefined);
  assert.equal(c.window.syncState.error, '上传失败：连接被拒绝');
  assert.equal(c.store.calls.filter((x) => x.startsWith('put ')).length, 3, 'no job after the third lost one');
  c.store.hooks = {};
  c.store.calls.length = 0;
  const next = await c.sync({ silent: true });
  assert.deepEqual([next.up, next.down], [5, 1]);
  assert.equal(c.text('down.md'), 'theirs');
});

test('an NFC and an NFD spelling of one name are one file, each side keeping its own spelling', async () => {
  const c = await synced();
  const nfc = 'caf\u00e9.md';
  const nfd = 'cafe\u0301.md';
  c.write(nfc, 'same');
  c.store.set(nfd, 'same');
  const first = await c.sync();
  assert.deepEqual([first.up, first.down, first.conflict], [0, 0, 0], 'equal content: recorded, not moved');
  c.write(nfc, 'edited here');
  assert.equal((await c.sync()).up, 1);
  assert.equal(c.store.text(nfd), 'edited here');
  c.store.set(nfd, 'edited there');
  assert.equal((await c.sync()).down, 1);
  assert.equal(c.text(nfc), 'edited there');
  assert.deepEqual([c.text(nfd), c.store.text(nfc)], [undefined, undefined], 'no second spelling on either side');
  c.remove(nfc);
  assert.equal((await c.sync()).delRemote, 1);
  assert.equal(c.store.files.has(nfd), false);
});

test('a name that was no UTF-8, on the server or here, is named every run, never fetched or sent', async () => {
  const cases = [
    ['server', (c) => c.store.set('gbk\ufffd\ufffd.md', 'x'), '同步完成：跳过 1 个云端不是 UTF-8 编码的文件名（gbk\ufffd\ufffd.md）'],
    ['local', (c) => c.unnamed.push('bad\ufffd.md', 'dir\ufffd'), '同步完成：跳过 2 个本地不是 UTF-8 编码的文件名（bad\ufffd.md、dir\ufffd）'],
  ];
  for (const [side, make, notice] of cases) {
    const c = await synced();
    make(c);
    for (const run of ['first', 'next']) {
      await c.sync();
      assert.equal(c.toast(), notice, side + ', ' + run);
    }
    assert.deepEqual(c.store.calls.filter((x) => /^(get|hash|put) /.test(x)), [], side);
  }
});

test('a file and a folder of one name on the server: the file is named and left, the folder syncs; again next run', async () => {
  const c = await synced();
  c.store.set('same', 'a file');
  c.store.set('same/x.md', 'in the folder');
  for (const run of ['first', 'next']) {
    const stats = await c.sync({ silent: true });
    assert.equal(c.window.syncState.error, '', run);
    assert.equal(stats.down, run === 'first' ? 1 : 0, run);
    assert.equal(c.text('same/x.md'), 'in the folder', run);
    assert.ok(c.toast().startsWith('同步完成，但有 1 个文件没有同步：same：和同名的文件夹冲突'), run + ': ' + c.toast());
  }
});

test('runs exclude each other from their first statement', async () => {
  const c = await synced();
  const first = c.sync();
  const second = await c.sync();
  assert.equal(second, undefined);
  assert.equal(c.toast(), '正在同步中…');
  assert.ok(await first);
  assert.equal(c.store.calls.filter((x) => x === 'list').length, 1);
});

test('the baseline belongs to the folder path exactly and to the remote place', async () => {
  const c = await synced();
  const first = [...c.kv.keys()].find((k) => k !== 'sync-last');
  assert.match(first, /^sync-[0-9a-f]{24}$/);
  const text = FOLDER + '|webdav|https://dav.example/|Penlume||||';
  assert.equal(first, 'sync-' + (await c.window.sha256(text)).slice(0, 24));
  assert.deepEqual(JSON.parse(c.kv.get('sync-last')).folder, FOLDER);
  // Another remote folder: every file compared by content, nothing deleted.
  c.cfg({ remoteDir: 'Other' });
  c.store.files.delete('keep.md');
  const stats = await c.sync();
  assert.deepEqual([stats.delLocal, stats.up], [0, 1]);
  assert.equal(c.kv.size, 3);
});

const settle = () => new Promise((resolve) => setImmediate(resolve));

// Hashing finishes off the main thread: wait for what the run leaves behind.
async function until(cond) {
  const end = Date.now() + 10000;
  while (!cond()) {
    assert.ok(Date.now() < end, 'the run finished');
    await settle();
  }
}

test('schedule: the interval in minutes, the 30 s after the last save, the silent run 8 s after start', async () => {
  const cases = [[1, 2 * 60000], [0, 10 * 60000], [undefined, 10 * 60000], ['30', 30 * 60000], [5, 5 * 60000], [1e12, 2147483647]];
  for (const [interval, ms] of cases) {
    const c = computer({ sync: { auto: true, interval } });
    c.window.scheduleAutoSync();
    assert.deepEqual(c.timers.intervals(), [ms], String(interval));
  }
  const off = computer({ sync: { auto: false } });
  off.window.scheduleAutoSync();
  assert.deepEqual(off.timers.intervals(), []);

  // Started with automatic sync off, switched on afterwards: only the saves start runs.
  const c = computer({ sync: { auto: false } });
  c.timers.advance(100);
  await until(() => c.calls.some((x) => x.cmd === 'kv_get' && x.args.name === 'sync-last'));
  await settle();
  c.cfg({ auto: true });
  c.write('a.md', 'a');
  c.window.onDocSaved({});
  c.timers.advance(20000);
  c.window.onDocSaved({});
  c.timers.advance(29999);
  assert.equal(c.window.syncState.running, false, 'each save restarts the 30 s');
  c.timers.advance(1);
  await until(() => c.store.calls.includes('put a.md'));

  // At start: the settings arrive, the silent run follows 8 s later.
  const s = computer({ sync: { auto: true } });
  s.write('a.md', 'a');
  s.timers.advance(100);
  await until(() => s.timers.intervals().length === 1);
  s.timers.advance(7999);
  assert.deepEqual(s.store.calls, []);
  s.timers.advance(1);
  await until(() => s.store.calls.includes('put a.md'));
});

test('at start the age text sees the folder that start-up restores a little later', async () => {
  const c = computer();
  const time = Date.now() - 5 * 60000;
  c.kv.set('sync-last', JSON.stringify({ time, folder: FOLDER }));
  c.run('state.folder = null; state.settings.lastFolder = ' + JSON.stringify(FOLDER));
  c.timers.advance(100);
  await until(() => c.window.syncState.last === time);
  const other = computer();
  other.kv.set('sync-last', JSON.stringify({ time, folder: '/elsewhere' }));
  other.timers.advance(100);
  await until(() => other.calls.some((x) => x.cmd === 'kv_get' && x.args.name === 'sync-last'));
  await settle();
  assert.equal(other.window.syncState.last, 0);
});

test('the status button: classes and tooltips through a run and its failure', async () => {
  const c = await synced();
  const btn = { className: '', title: '', classList: null };
  const classes = new Set();
  btn.classList = { toggle: (k, on) => (on ? classes.add(k) : classes.delete(k)) };
  c.window.document.getElementById = (id) => (id === 'btn-sync' ? btn : null);
  c.window.renderSyncStatus('ok');
  assert.deepEqual([...classes], ['ok']);
  assert.equal(btn.title, '刚刚同步\n点击立即同步，右键更多选项');
  let during = null;
  c.store.hooks.list = async () => { during = [[...classes], btn.title]; };
  await c.sync();
  assert.deepEqual(during, [['syncing'], '读取文件列表…']);
  c.store.hooks.list = async () => { throw new Error('网络连接失败'); };
  await c.sync();
  assert.deepEqual([...classes], ['error']);
  assert.equal(btn.title, '上次同步失败：网络连接失败\n点击重试');
  c.window.syncState.error = '';
  c.window.syncState.last = Date.now() - 5 * 60000 - 10000;
  c.window.renderSyncStatus();
  assert.equal(btn.title, '5 分钟前同步\n点击立即同步，右键更多选项');
  c.window.syncState.last = 0;
  c.window.renderSyncStatus();
  assert.equal(btn.title, '还没有同步过\n点击立即同步，右键更多选项');
  c.cfg({ provider: 'off' });
  c.window.renderSyncStatus();
  assert.ok(classes.has('off'));
});

test('testSync: the count on success, the message on failure', async () => {
  const c = await synced();
  assert.deepEqual({ ...(await c.window.testSync()) }, { ok: true, msg: '连接成功 ✓ 远程目录里有 3 个文件' });
  c.window.makeStore = () => { throw new Error('还没有填写 WebDAV 地址'); };
  assert.deepEqual({ ...(await c.window.testSync()) }, { ok: false, msg: '还没有填写 WebDAV 地址' });
});

// The keyring may answer after the window shows: a run and a connection test asked before then
// share one wait for the secrets, and both use them.
test('a run and the connection test asked while the secrets are still read wait for them', async () => {
  const c = computer();
  c.run('state.settings.secretsLoading = true');
  const waits = [];
  c.window.api.settingsOnceLoaded = () => new Promise((resolve) => waits.push(resolve));
  const seen = [];
  c.window.makeStore = (cfg) => {
    seen.push(cfg.password);
    return c.store;
  };
  const run = c.sync();
  const tested = c.window.testSync();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(seen, []);
  assert.equal(waits.length, 1);
  waits[0]({ sync: { provider: 'webdav', password: 'pw-late' }, ai: { apiKey: 'sk-late' }, memoryOnlySecrets: [] });
  await run;
  assert.equal((await tested).ok, true);
  assert.deepEqual(seen, ['pw-late', 'pw-late']);
  assert.equal(c.run('state.settings.secretsLoading'), undefined);
  assert.equal(c.run('state.settings.sync.url'), 'https://dav.example/');
});

test('a run without a provider or a folder asks for them and starts nothing', async () => {
  const c = computer({ sync: { provider: 'off' } });
  c.run('window.opened = []; commands.preferences = (section) => opened.push(section)');
  assert.equal(await c.sync(), undefined);
  assert.equal(c.toast(), '请先选择同步方式（WebDAV 或 S3）');
  assert.deepEqual([...c.window.opened], ['sync']);
  c.cfg({ provider: 'webdav' });
  c.run('state.folder = null');
  await c.sync();
  assert.equal(c.toast(), '先打开一个文件夹，同步的是整个文件夹');
  assert.deepEqual(c.store.calls, []);
});
