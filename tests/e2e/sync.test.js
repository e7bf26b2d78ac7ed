'use strict';
// Folder sync in the real window against real servers: two HOMEs, each with its folder and its
// baseline, as two computers sharing one remote folder; then the faults a server or a folder
// can throw at a run, each of which must leave every file of the user's where it was.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const aws4 = require('aws4');
const { launch } = require('./harness');
const { started, docFolder, modalShown, clickButton } = require('./editor_support');
const { startWebDAV } = require('../support/webdav_server');
const { startS3 } = require('../support/s3_server');
const { startFaultProxy } = require('../support/fault_proxy');

const running = [];
after(async () => {
  for (const r of running.reverse()) await r.stop();
});
// Stopped once only: a second kill could reach a process that has taken the pid since.
function keep(thing) {
  const stop = thing.stop.bind(thing);
  let stopped = null;
  thing.stop = () => (stopped = stopped || stop());
  running.push(thing);
  return thing;
}

const ALL_BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
const CONFLICT = /^(.*) \(云端冲突 \d{4}-\d\d-\d\d \d{4}\)(\.[^./]+)?$/;

function today() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// Every file below a folder as rel -> bytes, hidden ones left out as sync leaves them out.
function tree(dir) {
  const out = {};
  const walk = (d, rel) => {
    if (!fs.existsSync(d)) return;
    for (const name of fs.readdirSync(d).sort()) {
      if (name.startsWith('.')) continue;
      const p = path.join(d, name);
      if (fs.statSync(p).isDirectory()) walk(p, rel + name + '/');
      else out[rel + name] = fs.readFileSync(p).toString('base64');
    }
  };
  walk(dir, '');
  return out;
}

// One computer: its own HOME and its folder, which start-up restores as the last one open.
async function computer(sync, files = {}, folder = docFolder()) {
  keep({ stop: async () => fs.rmSync(folder, { recursive: true, force: true }) });
  for (const [rel, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, rel)), { recursive: true });
    fs.writeFileSync(path.join(folder, rel), content);
  }
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 }, lastFolder: folder, sync: { auto: false, ...sync } },
  });
  keep({ stop: () => app.close() });
  await started(app);
  await app.waitFor('return state.folder === arguments[0] && typeof runSync === "function"', { args: [folder] });
  const trashDir = path.join(app.home, '.local', 'share', 'Trash');
  return {
    app,
    folder,
    file: (rel) => path.join(folder, rel),
    read: (rel) => fs.readFileSync(path.join(folder, rel), 'utf8'),
    write: (rel, text) => {
      fs.mkdirSync(path.dirname(path.join(folder, rel)), { recursive: true });
      fs.writeFileSync(path.join(folder, rel), text);
    },
    tree: () => tree(folder),
    // The freedesktop trash: each file with the path it came from.
    trashed: () => {
      const info = path.join(trashDir, 'info');
      if (!fs.existsSync(info)) return [];
      return fs.readdirSync(info).map((n) => {
        const from = decodeURIComponent(/^Path=(.*)$/m.exec(fs.readFileSync(path.join(info, n), 'utf8'))[1]);
        return { from, bytes: fs.readFileSync(path.join(trashDir, 'files', n.replace(/\.trashinfo$/, ''))) };
      });
    },
    baselineFile: () => {
      const dir = path.join(app.dataDir, 'state');
      const names = fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => /^sync-[0-9a-f]{24}\.json$/.test(n)) : [];
      assert.ok(names.length <= 1);
      return names.length ? fs.readFileSync(path.join(dir, names[0])) : null;
    },
  };
}

// Starts a run as the page's command does, without waiting for it (it may ask first).
function startSync(c, opts = {}) {
  return c.app.run(
    `window.__sync = null;
     document.querySelectorAll('.toast').forEach((t) => t.remove());
     runSync(arguments[0]).then((s) => {
       const t = document.querySelector('.toast');
       window.__sync = { stats: s ? { ...s } : null, error: syncState.error, toast: t ? t.firstChild.textContent : null };
     });`,
    [opts]
  );
}

function syncDone(c) {
  return c.app.waitFor('return window.__sync', { timeout: 60000 });
}

async function sync(c, opts) {
  await startSync(c, opts);
  return syncDone(c);
}

async function clean(c) {
  const r = await sync(c);
  assert.equal(r.error, '', 'a clean run');
  return r;
}

const button = (c) => c.app.run('const b = document.getElementById("btn-sync"); return { cls: b.className, title: b.title };');

function dav(server, method, rel, headers = {}, body) {
  const url = new URL('Penlume/' + rel.split('/').map(encodeURIComponent).join('/'), server.url);
  const auth = 'Basic ' + Buffer.from(server.user + ':' + server.password).toString('base64');
  return fetch(url, { method, headers: { Authorization: auth, ...headers }, body });
}

// Names other clients make, through one store: up from one computer and down to the other, down
// from the server, a both-edited long name, removes; the remote side read back after each run.
// `store` gives the names the store's server can hold, read(rel) and put(rel, text) behind the
// page's back.
async function nameTable(a, b, store) {
  const names = store.names;
  const notSynced = (r) => assert.ok(!/没有同步|跳过/.test(r.toast || ''), r.toast);
  for (const name of names) a.write(name, 'up ' + name);
  const up = await clean(a);
  notSynced(up);
  assert.equal(up.stats.up, names.length);
  for (const name of names) assert.equal(await store.read(name), 'up ' + name, 'up: ' + name.slice(0, 20));
  const down = await clean(b);
  notSynced(down);
  for (const name of names) assert.equal(b.read(name), 'up ' + name, 'across: ' + name.slice(0, 20));

  for (const name of names) await store.put('from server/' + name, 'down ' + name);
  const fromServer = await clean(a);
  notSynced(fromServer);
  assert.equal(fromServer.stats.down, names.length);
  for (const name of names) assert.equal(a.read('from server/' + name), 'down ' + name, 'down: ' + name.slice(0, 20));

  const both = 'c'.repeat(197) + '.md';
  a.write(both, 'base');
  await clean(a);
  await clean(b);
  a.write(both, 'a changed it');
  b.write(both, 'b changed it');
  await clean(a);
  const conflict = await clean(b);
  assert.equal(conflict.stats.conflict, 1, conflict.toast);
  const copy = Object.keys(b.tree()).find((rel) => rel.startsWith('ccc') && CONFLICT.test(rel));
  assert.ok(Buffer.byteLength(copy) <= 255 && copy.startsWith('ccc') && copy.endsWith(').md'), copy);
  assert.deepEqual([b.read(copy), await store.read(copy), b.read(both), await store.read(both)],
    ['a changed it', 'a changed it', 'b changed it', 'b changed it']);

  for (const name of names) fs.rmSync(a.file(name));
  const removed = await clean(a);
  notSynced(removed);
  assert.equal(removed.stats.delRemote, names.length, removed.toast);
  for (const name of names) assert.equal(await store.read(name), null, 'removed: ' + name.slice(0, 20));
}

test('two computers through WebDAV: edits cross both ways, a file changed on both is kept twice, deletions reach both trashes', async () => {
  const server = keep(await startWebDAV());
  const remote = path.join(server.root, 'Penlume');
  const cfg = { provider: 'webdav', url: server.url, username: server.user, password: server.password, remoteDir: 'Penlume' };
  const [a, b] = await Promise.all([
    computer(cfg, { 'a.md': '# 第一台\n', 'sub/中文 笔记.md': '内容\n', 'bytes.bin': ALL_BYTES }),
    computer(cfg),
  ]);

  // Before any run: the button tells how to start.
  await a.app.waitFor('return document.getElementById("btn-sync").className === "ok"');
  assert.deepEqual(await button(a), { cls: 'ok', title: '还没有同步过\n点击立即同步，右键更多选项' });

  const first = await clean(a);
  assert.deepEqual(first.stats, { up: 3, down: 0, delLocal: 0, delRemote: 0, conflict: 0, skipped: 0 });
  assert.equal(first.toast, '同步完成：上传 3');
  assert.deepEqual(tree(remote), a.tree());
  assert.deepEqual(await button(a), { cls: 'ok', title: '刚刚同步\n点击立即同步，右键更多选项' });
  const menu = await a.app.run(`document.getElementById('btn-sync').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 100, clientY: 700 }));
    const m = document.getElementById('ctx-menu');
    return { hidden: m.hidden, info: m.querySelector('.ctx-info').innerText, rows: [...m.querySelectorAll('.ctx-label')].map((l) => l.textContent) };`);
  assert.deepEqual(menu, {
    hidden: false,
    info: '刚刚同步\n' + path.basename(a.folder) + ' ⇄ WebDAV',
    rows: ['立即同步', '同步设置…', '打开云端回收站说明'],
  });
  await a.app.run('[...document.querySelectorAll("#ctx-menu .ctx-item")].pop().click()');
  assert.deepEqual(await modalShown(a.app), { title: '云端回收站', buttons: ['确定'] });
  await clickButton(a.app, '确定');

  // The second computer, started by its button as a user does.
  await b.app.run('window.__sync = null; document.getElementById("btn-sync").click();');
  await b.app.waitFor('const t = document.querySelector(".toast"); return !!t && t.firstChild.textContent === "同步完成：下载 3";');
  assert.deepEqual(b.tree(), a.tree());
  assert.deepEqual(fs.readFileSync(b.file('bytes.bin')), ALL_BYTES);

  // Both edit one file: each side ends with its own text under the name only after the other's
  // run; the later run keeps the remote text as the conflict copy on both sides.
  a.write('a.md', '# 第一台改过\n');
  b.write('a.md', '# 第二台改过了\n');
  assert.equal((await clean(a)).stats.up, 1);
  const conflict = await clean(b);
  assert.equal(conflict.stats.conflict, 1);
  assert.equal(conflict.toast, '同步完成。有 1 个文件两边都改过，云端版本已另存为“(云端冲突 …)”副本，请对比后合并');
  const copy = Object.keys(b.tree()).find((rel) => CONFLICT.test(rel));
  assert.match(copy, /^a \(云端冲突 /);
  assert.deepEqual([b.read('a.md'), b.read(copy)], ['# 第二台改过了\n', '# 第一台改过\n']);
  assert.equal((await clean(a)).stats.down, 2);
  assert.deepEqual(a.tree(), b.tree());
  assert.deepEqual(tree(remote), a.tree());

  // A delete on one side: the remote copy goes to the dated trash, the other side's to its trash.
  fs.rmSync(a.file('sub/中文 笔记.md'));
  assert.equal((await clean(a)).stats.delRemote, 1);
  assert.equal(fs.readFileSync(path.join(remote, '.penlume-trash', today(), 'sub', '中文 笔记.md'), 'utf8'), '内容\n');
  assert.equal((await clean(b)).stats.delLocal, 1);
  assert.deepEqual(b.trashed().map((t) => [t.from, t.bytes.toString('utf8')]), [[b.file('sub/中文 笔记.md'), '内容\n']]);

  // Renamed on the server: the old name goes to the local trash, the new one comes down.
  const moved = await dav(server, 'MOVE', 'bytes.bin', { Destination: new URL('Penlume/renamed.bin', server.url).href });
  assert.equal(moved.status, 201);
  const rename = await clean(a);
  assert.deepEqual([rename.stats.delLocal, rename.stats.down], [1, 1]);
  assert.deepEqual(fs.readFileSync(a.file('renamed.bin')), ALL_BYTES);
  assert.deepEqual(a.trashed().map((t) => [t.from, t.bytes]), [[a.file('bytes.bin'), ALL_BYTES]]);

  const fromRoot = (rel) => path.join(remote, ...rel.split('/'));
  await nameTable(a, b, {
    names: ['l'.repeat(220) + '.md', 'm'.repeat(252) + '.md', '字'.repeat(83) + '.md', 'trailing space.md ', 'a: colon.md', 'x #&+;=?@$,.md'],
    read: async (rel) => (fs.existsSync(fromRoot(rel)) ? fs.readFileSync(fromRoot(rel), 'utf8') : null),
    put: (rel, text) => davPut(server, rel, text),
  });

  // A GBK name another client put on the server: named, never fetched, every run.
  fs.writeFileSync(Buffer.concat([Buffer.from(remote + '/gbk'), Buffer.from([0xb2, 0xe2, 0xca, 0xd4]), Buffer.from('.md')]), 'gbk');
  for (const run of ['first', 'next']) {
    const r = await clean(a);
    assert.equal(r.toast, '同步完成：跳过 1 个云端不是 UTF-8 编码的文件名（gbk\ufffd\ufffd\ufffd\ufffd.md）', run);
  }

  // One name spelled composed here and decomposed on the server: one file, each side's spelling kept.
  const [nfc, nfd] = ['caf\u00e9.md', 'cafe\u0301.md'];
  a.write(nfc, 'same');
  await davPut(server, nfd, 'same');
  const pair = await clean(a);
  assert.deepEqual([pair.stats.up, pair.stats.down], [0, 0], pair.toast);
  a.write(nfc, 'edited here');
  assert.equal((await clean(a)).stats.up, 1);
  assert.deepEqual([fs.readFileSync(fromRoot(nfd), 'utf8'), fs.existsSync(fromRoot(nfc))], ['edited here', false]);
  assert.equal(fs.existsSync(a.file(nfd)), false);

  // A failed run shows on the button until the next one.
  await server.stop();
  const failed = await sync(a);
  assert.match(failed.error, /^读取远程文件列表失败|连接/);
  const shown = await button(a);
  assert.equal(shown.cls, 'error');
  assert.equal(shown.title, '上次同步失败：' + failed.error + '\n点击重试');
});

// A run under a fault: what each case changes first, the proxy's rules, how the run goes.
// 40 MiB, no two MiB alike, so a piece sent twice or out of order shows.
function bigBytes() {
  const bytes = Buffer.alloc(40 << 20);
  for (let i = 0; i < bytes.length; i += 32) crypto.createHash('sha256').update(String(i)).digest().copy(bytes, i);
  return bytes;
}

test('a 40 MB file goes up from its path and comes down into one byte for byte, through WebDAV and through S3 behind the signature check', async () => {
  const big = bigBytes();
  const server = keep(await startWebDAV());
  const s3 = keep(await startS3({ buckets: ['notes'] }));
  const stores = [
    { name: 'WebDAV', cfg: { provider: 'webdav', url: server.url, username: server.user, password: server.password, remoteDir: 'Penlume' },
      remote: () => fs.readFileSync(path.join(server.root, 'Penlume', 'sub', 'big.bin')) },
    { name: 'S3', cfg: { provider: 's3', endpoint: s3.endpoint, region: s3.region, bucket: 'notes', accessKey: s3.accessKey, secretKey: s3.secretKey, prefix: 'p' },
      remote: async () => (await s3direct(s3, 'GET', '/notes/p/sub/big.bin')).body },
  ];
  for (const store of stores) {
    const [a, b] = await Promise.all([computer(store.cfg, { 'sub/big.bin': big, 'a.md': 'a\n' }), computer(store.cfg)]);
    assert.equal((await clean(a)).stats.up, 2, store.name);
    assert.ok((await store.remote()).equals(big), store.name + ': the server holds the file as it is on disk');
    assert.equal((await clean(b)).stats.down, 2, store.name);
    assert.ok(fs.readFileSync(b.file('sub/big.bin')).equals(big), store.name + ': downloaded byte for byte');
    assert.deepEqual(fs.readdirSync(b.file('sub')), ['big.bin'], store.name + ': no temporary left beside it');
    // The baseline took the hash of what went and came: the next runs move nothing.
    for (const c of [a, b]) assert.deepEqual(Object.values((await clean(c)).stats), [0, 0, 0, 0, 0, 0], store.name);
  }
  assert.deepEqual(s3.proxy.requests.filter((r) => r.verdict), [], 'every request was signed right, the big PUT too');
});

function davFaults(c, server, fault) {
  const raw = (rel) => '/dav/Penlume/' + rel.split('/').map(encodeURIComponent).join('/');
  const deep = Array.from({ length: 22 }, (_, i) => 'd' + i).join('/');
  const removeLocal = (rel) => () => fs.rmSync(c.file(rel));
  return [
    { name: 'the listing fails', change: () => c.write('new.md', 'n'), rules: [{ method: 'PROPFIND', path: '/dav/Penlume/', status: 500 }],
      error: /^读取远程文件列表失败：500/ },
    { name: 'the remote root answers 404: a silent run stops at the guard', rules: [{ method: 'PROPFIND', path: '/dav/Penlume/', status: 404 }],
      error: /^这次同步要删除 \d+ 个文件，比例过大，已暂停自动同步。/ },
    { name: 'the remote root answers 404: a manual run asks, and 取消 changes nothing', rules: [{ method: 'PROPFIND', path: '/dav/Penlume/', status: 404 }],
      run: async () => {
        await startSync(c);
        await c.app.waitFor('return !!document.querySelector(".modal-mask")');
        assert.match((await modalShown(c.app)).title, /^这次同步要删除 \d+ 个文件，确定继续吗？$/);
        await clickButton(c.app, '取消');
        const r = await syncDone(c);
        assert.equal(r.toast, '已取消同步，两边都没有改动');
        return r;
      },
      error: /^$/ },
    { name: 'a subfolder answers 404', change: () => c.write('notes/new.md', 'n'), rules: [{ method: 'PROPFIND', path: raw('notes') + '/', status: 404 }],
      error: /^读取远程文件列表失败：404/ },
    { name: 'a file 22 folders deep', change: () => c.write(deep + '/x.md', 'x'), after: () => fs.rmSync(c.file('d0'), { recursive: true }),
      error: /./ },
    { name: 'a PUT answers 500', change: () => c.write('p500.md', 'n'), rules: [{ method: 'PUT', path: raw('p500.md'), status: 500 }],
      left: 'p500.md', named: /^上传 p500\.md 失败：500/ },
    { name: 'a PUT answers 507', change: () => c.write('p507.md', 'n'), rules: [{ method: 'PUT', path: raw('p507.md'), status: 507 }],
      left: 'p507.md', named: /^上传 p507\.md 失败：507 网盘空间不足$/ },
    { name: 'an upload cut at half', change: () => c.write('cut.md', 'n'.repeat(4000)), rules: [{ method: 'PUT', path: raw('cut.md'), cutAt: 20 }],
      remoteMayGain: true, left: 'cut.md', named: /^上传 cut\.md 失败：/ },
    { name: 'a MOVE answers 500', prepare: () => c.write('m.md', 'm'), change: removeLocal('m.md'), rules: [{ method: 'MOVE', path: raw('m.md'), status: 500 }],
      left: 'm.md', named: /^删除 m\.md 失败：500/ },
    { name: 'a MOVE answers 507', prepare: () => c.write('m.md', 'm'), change: removeLocal('m.md'), rules: [{ method: 'MOVE', path: raw('m.md'), status: 507 }],
      left: 'm.md', named: /^删除 m\.md 失败：507 网盘空间不足$/ },
    { name: 'a GET slowed 3 s while the file is written here', ok: true,
      change: async () => assert.equal((await dav(server, 'PUT', 'a.md', {}, '云端改的\n')).status, 204),
      rules: [{ method: 'GET', path: raw('a.md'), delayMs: 3000 }],
      run: async () => {
        await startSync(c);
        const end = Date.now() + 30000;
        while (!fault.hits.some((h) => h.method === 'GET' && h.rule)) {
          assert.ok(Date.now() < end, 'the GET reached the proxy');
          await new Promise((r) => setTimeout(r, 20));
        }
        c.write('a.md', '这边正在写\n');
        return syncDone(c);
      },
      check: () => assert.equal(c.read('a.md'), '这边正在写\n'),
      afterClean: () => {
        const copies = Object.keys(c.tree()).filter((rel) => /^a \(云端冲突 /.test(rel));
        assert.deepEqual(copies.map((rel) => c.read(rel)), ['云端改的\n']);
        assert.equal(c.read('a.md'), '这边正在写\n');
      } },
    { name: 'the server dates shifted a day', ok: true, check: (before) => assert.deepEqual(c.tree(), before.local),
      change: () => {
        const day = Date.now() / 1000 - 86400;
        for (const rel of Object.keys(tree(path.join(server.root, 'Penlume')))) fs.utimesSync(path.join(server.root, 'Penlume', rel), day, day);
      },
      error: /^$/ },
  ];
}

// A fault that costs one file (`left`) ends the run clean, naming that file; its baseline entry
// stays as it was, so the next run does it again.
test('WebDAV faults: a failed run or job loses, overwrites and trashes nothing and keeps its baseline; the next clean run ends equal', async () => {
  const server = keep(await startWebDAV());
  const fault = await startFaultProxy({ upstream: `http://127.0.0.1:${server.port}` });
  keep({ stop: () => fault.close() });
  const remote = path.join(server.root, 'Penlume');
  const c = await computer(
    { provider: 'webdav', url: fault.url + '/dav/', username: server.user, password: server.password, remoteDir: 'Penlume' },
    { 'a.md': 'a\n', 'notes/b.md': 'b\n', 'notes/c.md': 'c\n', 'd.md': 'd\n' }
  );
  await clean(c);
  for (const k of davFaults(c, server, fault)) {
    if (k.prepare) {
      k.prepare();
      await clean(c);
    }
    if (k.change) await k.change();
    const before = { local: c.tree(), remote: tree(remote), trash: c.trashed().length, baseline: c.baselineFile() };
    fault.set(k.rules || []);
    const r = k.run ? await k.run() : await sync(c, { silent: true });
    fault.clear();
    const baselineEntry = (bytes) => JSON.stringify((bytes ? JSON.parse(bytes).files : {})[k.left]);
    if (k.ok) {
      assert.equal(r.error, '', k.name);
      if (k.check) k.check(before);
    } else if (k.left) {
      assert.equal(r.error, '', k.name);
      const prefix = '同步完成，但有 1 个文件没有同步：';
      assert.ok(r.toast.startsWith(prefix), k.name + ': ' + r.toast);
      assert.match(r.toast.slice(prefix.length), k.named, k.name);
      assert.deepEqual(c.tree(), before.local, k.name + ': the folder as it was');
      if (!k.remoteMayGain) assert.deepEqual(tree(remote), before.remote, k.name + ': the remote folder as it was');
      assert.equal(baselineEntry(c.baselineFile()), baselineEntry(before.baseline), k.name + ': its baseline entry as it was');
    } else {
      assert.match(r.error, k.error, k.name);
      assert.deepEqual(c.tree(), before.local, k.name + ': the folder as it was');
      if (!k.remoteMayGain) assert.deepEqual(tree(remote), before.remote, k.name + ': the remote folder as it was');
      assert.deepEqual(c.baselineFile(), before.baseline, k.name + ': the baseline as it was');
    }
    assert.equal(c.trashed().length, before.trash, k.name + ': nothing trashed');
    if (k.after) k.after();
    await clean(c);
    assert.deepEqual(c.tree(), tree(remote), k.name + ': equal after a clean run');
    if (k.afterClean) k.afterClean();
  }
});

// Everything below a folder as lstat sees it, links with their targets: what a run must not change.
function entries(dir) {
  const out = [];
  const walk = (d, rel) => {
    for (const name of fs.readdirSync(d).sort()) {
      // A name that is no UTF-8 reads back with U+FFFD and names no file.
      if (name.includes('\ufffd')) {
        out.push(rel + name + ' (not UTF-8)');
        continue;
      }
      const p = path.join(d, name);
      const st = fs.lstatSync(p);
      if (st.isSymbolicLink()) out.push(rel + name + ' -> ' + fs.readlinkSync(p));
      else if (st.isFIFO()) out.push(rel + name + ' (fifo)');
      else if (st.isDirectory()) {
        out.push(rel + name + '/');
        walk(p, rel + name + '/');
      } else out.push(rel + name + ' = ' + fs.readFileSync(p, 'utf8'));
    }
  };
  walk(dir, '');
  return out;
}

async function davPut(server, rel, body) {
  const segs = rel.split('/');
  for (let i = 1; i < segs.length; i++) await dav(server, 'MKCOL', segs.slice(0, i).join('/'));
  const put = await dav(server, 'PUT', rel, {}, body);
  assert.ok([201, 204].includes(put.status), rel + ': ' + put.status);
}

// What a server or the folder puts in a run's way, each with one more remote file that must still
// come down in the same run; the run is clean and names what it left alone. An injected href that
// got through would be fetched, and the server's 404 would fail the run.
function containment(c, server, fault, outside) {
  const link = (rel, target) => () => {
    fs.mkdirSync(path.dirname(c.file(rel)), { recursive: true });
    fs.symlinkSync(target, c.file(rel));
  };
  const deep = Array.from({ length: 22 }, (_, i) => 'd' + i).join('/') + '/deep.md';
  const long = 'n'.repeat(300) + '.md';
  const notUtf8 = Buffer.concat([Buffer.from(c.folder + '/bad'), Buffer.from([0xff]), Buffer.from('.md')]);
  return [
    { name: 'a dangling link to a file outside', local: link('link.md', '../outside/autostart.desktop'), remote: ['link.md'],
      named: '跳过 1 个本地是链接或特殊文件的路径（link.md）' },
    { name: 'a link to a file outside', local: link('live.md', path.join(outside, 'target.md')), remote: ['live.md'],
      named: '跳过 1 个本地是链接或特殊文件的路径（live.md）' },
    { name: 'a linked folder', local: link('shared', '../outside/dir'), remote: ['shared/x.md', 'shared/new/y.md'],
      named: '跳过 2 个本地是链接或特殊文件的路径（shared/x.md、shared/new/y.md）' },
    { name: 'a dangling linked folder', local: link('gone', '../outside/none'), remote: ['gone/z.md'],
      named: '跳过 1 个本地是链接或特殊文件的路径（gone/z.md）' },
    { name: 'a FIFO', local: () => execFileSync('mkfifo', [c.file('pipe.md')]), remote: ['pipe.md'],
      named: '跳过 1 个本地是链接或特殊文件的路径（pipe.md）' },
    { name: 'a synced file replaced by a link keeps its remote copy',
      prepare: async () => {
        c.write('was.md', 'was\n');
        await clean(c);
      },
      local: () => {
        fs.rmSync(c.file('was.md'));
        fs.symlinkSync('../outside/target.md', c.file('was.md'));
      },
      named: '跳过 1 个本地是链接或特殊文件的路径（was.md）',
      check: () => assert.equal(fs.readFileSync(path.join(server.root, 'Penlume', 'was.md'), 'utf8'), 'was\n') },
    { name: 'hrefs that climb out of the remote folder',
      rules: [{ method: 'PROPFIND', injectHrefs: [
        '/dav/Penlume/../outside.md', '/dav/Penlume/%2e%2e/%2E%2E/outside.md', '/dav/Penlume/sub/..%2F..%2F..%2Foutside.md',
        '/dav/Penlume/%2F..%2F..%2Foutside.md', '/dav/Penlume/..%5C..%5Coutside.md', '/dav/Penlume/.%2e/outside.md',
        'http://127.0.0.1:9/dav/Penlume/x/../../../outside.md', '/dav/Penlume/..', '/dav/Penlume/.%00./outside.md'] }],
      named: null },
    { name: 'names the folder cannot hold',
      rules: [{ method: 'PROPFIND', injectHrefs: ['/dav/Penlume/' + long, '/dav/Penlume/a%00b.md'] }],
      named: '跳过 2 个本地不能用的文件名（' + 'n'.repeat(39) + '…、a\ufffdb.md）',
      check: () => assert.deepEqual(fault.hits.filter((h) => h.method === 'GET' && /nnnn|%00/.test(h.path)), []) },
    { name: 'a local name that is no UTF-8', local: () => fs.writeFileSync(notUtf8, 'x'),
      named: '跳过 1 个本地不是 UTF-8 编码的文件名（bad\ufffd.md）',
      check: () => assert.deepEqual(fs.readdirSync(path.join(server.root, 'Penlume')).filter((n) => n.startsWith('bad')), []),
      cleanup: () => fs.rmSync(notUtf8) },
    { name: 'a file deeper than the local listing reads', remote: [deep],
      named: '跳过 1 个超出本地 20 层或 20000 个文件上限的文件（' + deep.slice(0, 39) + '…）',
      check: () => assert.equal(fs.existsSync(c.file('d0')), false),
      cleanup: async () => assert.equal((await dav(server, 'DELETE', 'd0/')).status, 204) },
  ];
}

test('sync containment: links, FIFOs, climbing hrefs, unusable names and too deep paths are left alone and named; nothing is written outside the folder', async () => {
  const server = keep(await startWebDAV());
  const fault = await startFaultProxy({ upstream: `http://127.0.0.1:${server.port}` });
  keep({ stop: () => fault.close() });
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-contain-'));
  keep({ stop: async () => fs.rmSync(base, { recursive: true, force: true }) });
  const outside = path.join(base, 'outside');
  fs.mkdirSync(path.join(outside, 'dir'), { recursive: true });
  fs.writeFileSync(path.join(outside, 'target.md'), 'outside\n');
  fs.mkdirSync(path.join(base, 'notes'));
  const c = await computer(
    { provider: 'webdav', url: fault.url + '/dav/', username: server.user, password: server.password, remoteDir: 'Penlume' },
    { 'a.md': 'a\n' },
    path.join(base, 'notes')
  );
  await clean(c);
  const around = () => entries(base).filter((e) => !e.startsWith('notes'));
  const before = around();

  let n = 0;
  for (const k of containment(c, server, fault, outside)) {
    if (k.prepare) await k.prepare();
    if (k.local) k.local();
    for (const rel of k.remote || []) await davPut(server, rel, 'evil');
    const other = 'other-' + ++n + '.md';
    await davPut(server, other, 'synced ' + n);
    const folder = entries(c.folder);
    fault.set(k.rules || []);
    const r = await sync(c);
    fault.clear();
    assert.equal(r.error, '', k.name);
    assert.deepEqual(around(), before, k.name + ': nothing changed outside the folder');
    assert.deepEqual(entries(c.folder), [...folder, other + ' = synced ' + n].sort(), k.name + ': only the other file came down');
    assert.equal(r.stats.down, 1, k.name);
    if (k.named) assert.ok(r.toast.includes(k.named), k.name + ': ' + r.toast);
    else assert.equal(r.toast, '同步完成：下载 1', k.name);
    if (k.check) k.check();
    // The next run goes on the same way: nothing is stuck.
    const again = await clean(c);
    assert.equal(again.stats.down, 0, k.name);
    if (k.named && k.remote) assert.ok(again.toast.includes(k.named), k.name + ' again: ' + again.toast);
    for (const rel of k.remote || []) assert.equal((await dav(server, 'DELETE', rel)).status, 204, rel);
    if (k.cleanup) await k.cleanup();
    for (const name of fs.readdirSync(c.folder)) {
      if (fs.lstatSync(c.file(name)).isSymbolicLink() || fs.lstatSync(c.file(name)).isFIFO()) fs.rmSync(c.file(name));
    }
    await clean(c);
  }
});

// Signs straight to s3rver from node, to look behind the page's back.
function s3direct(s3, method, pathAndQuery, body) {
  const url = new URL(s3.direct);
  const opts = aws4.sign(
    { host: url.host, path: pathAndQuery, method, service: 's3', region: s3.region, headers: {}, body },
    { accessKeyId: s3.accessKey, secretAccessKey: s3.secretKey }
  );
  return new Promise((resolve, reject) => {
    const req = http.request({ ...opts, hostname: url.hostname, port: url.port }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const s3key = (key) => '/notes/' + key.split('/').map(encodeURIComponent).join('/');

test('two computers through S3 behind the signature check: upload, download, deletions in both trashes, a skewed clock', async () => {
  const s3 = keep(await startS3({ buckets: ['notes'] }));
  const cfg = { provider: 's3', endpoint: s3.endpoint, region: s3.region, bucket: 'notes', accessKey: s3.accessKey, secretKey: s3.secretKey, prefix: '我的 笔记' };
  const [a, b] = await Promise.all([computer(cfg, { 'a.md': 'a\n', 'sub/b.md': 'b\n', 'bytes.bin': ALL_BYTES }), computer(cfg)]);
  assert.equal((await clean(a)).stats.up, 3);
  assert.equal((await clean(b)).stats.down, 3);
  assert.deepEqual(b.tree(), a.tree());
  assert.deepEqual(s3.proxy.requests.filter((r) => r.verdict), [], 'every request was signed right');

  fs.rmSync(b.file('sub/b.md'));
  b.write('a.md', 'b 改的\n');
  const r = await clean(b);
  assert.deepEqual([r.stats.up, r.stats.delRemote], [1, 1]);
  const copied = await s3direct(s3, 'GET', s3key(`我的 笔记/.penlume-trash/${today()}/sub/b.md`));
  assert.deepEqual([copied.status, copied.body.toString('utf8')], [200, 'b\n']);
  assert.equal((await s3direct(s3, 'HEAD', s3key('我的 笔记/sub/b.md'))).status, 404);

  // A clock 20 minutes off: every request refused, nothing changes on either side.
  const before = { local: a.tree(), baseline: a.baselineFile() };
  s3.proxy.setClockOffset(20 * 60 * 1000);
  const skewed = await sync(a, { silent: true });
  s3.proxy.setClockOffset(0);
  assert.match(skewed.error, /^读取远程文件列表失败：403/);
  assert.deepEqual([a.tree(), a.baselineFile()], [before.local, before.baseline]);

  const down = await clean(a);
  assert.deepEqual([down.stats.down, down.stats.delLocal], [1, 1]);
  assert.equal(a.read('a.md'), 'b 改的\n');
  assert.deepEqual(a.trashed().map((t) => [t.from, t.bytes.toString('utf8')]), [[a.file('sub/b.md'), 'b\n']]);
  assert.deepEqual(a.tree(), b.tree());

  // s3rver keeps a key as a file whose name is the key's last segment and 22 bytes more, so 233
  // bytes is the longest name it holds.
  const key = (rel) => s3key('我的 笔记/' + rel);
  const since = s3.proxy.requests.length;
  await nameTable(a, b, {
    names: ['l'.repeat(220) + '.md', 'm'.repeat(230) + '.md', 'trailing space.md ', 'a: colon.md', 'x #&+;=?@$,.md'],
    read: async (rel) => {
      const got = await s3direct(s3, 'GET', key(rel));
      return got.status === 200 ? got.body.toString('utf8') : null;
    },
    put: async (rel, text) => assert.equal((await s3direct(s3, 'PUT', key(rel), text)).status, 200),
  });

  // A file and a folder of one name, as S3 allows: the folder syncs, the file is named, every run.
  for (const rel of ['same', 'same/x.md']) assert.equal((await s3direct(s3, 'PUT', key(rel), 'in ' + rel)).status, 200);
  for (const run of ['first', 'next']) {
    const r = await clean(a);
    assert.equal(r.stats.down, run === 'first' ? 1 : 0, run);
    assert.equal(r.toast, '同步完成，但有 1 个文件没有同步：same：和同名的文件夹冲突，文件和文件夹不能同名' + (run === 'first' ? '。下载 1' : ''), run);
    assert.equal(a.read('same/x.md'), 'in same/x.md', run);
  }
  assert.deepEqual(s3.proxy.requests.slice(since).filter((r) => r.verdict), [], 'every request was signed right');
});

// A folder meeting a remote that already holds its files: each pair compared where it lies, the
// equal ones recorded without a transfer, the different one kept twice; no file's bytes come
// into the page (its raw request fetches no file; listings are PROPFIND, or GET with list-type).
test('a first run against a remote already holding the files compares them without bringing them into the page, through WebDAV and S3', async () => {
  const dav = keep(await startWebDAV());
  const s3 = keep(await startS3({ buckets: ['notes'] }));
  const stores = [
    ['WebDAV', { provider: 'webdav', url: dav.url, username: dav.user, password: dav.password, remoteDir: 'Penlume' }],
    ['S3', { provider: 's3', endpoint: s3.endpoint, region: s3.region, bucket: 'notes', accessKey: s3.accessKey, secretKey: s3.secretKey, prefix: 'P' }],
  ];
  for (const [name, cfg] of stores) {
    const files = { 'a.md': 'a\n', 'sub/b.md': 'b\n', 'bytes.bin': ALL_BYTES };
    const first = await computer(cfg, files);
    assert.equal((await clean(first)).stats.up, 3, name);
    const c = await computer(cfg, { ...files, 'sub/b.md': 'b 另一台\n' });
    await c.app.run(`window.__fileGets = [];
      const plain = window.api.httpRequest;
      window.api.httpRequest = (r) => {
        if (r.method === 'GET' && !/[?&]list-type=/.test(r.url)) window.__fileGets.push(r.url);
        return plain(r);
      };`);
    const r = await clean(c);
    assert.deepEqual(r.stats, { up: 0, down: 0, delLocal: 0, delRemote: 0, conflict: 1, skipped: 0 }, name + ': ' + r.toast);
    assert.deepEqual(await c.app.run('return window.__fileGets'), [], name);
    const copy = Object.keys(c.tree()).find((rel) => CONFLICT.test(rel));
    assert.match(copy, /^sub\/b \(云端冲突 /, name);
    assert.deepEqual([c.read(copy), c.read('sub/b.md')], ['b\n', 'b 另一台\n'], name);
    // The first computer then gets the copy and the other text: both sides end equal.
    const back = await clean(first);
    assert.deepEqual([back.stats.down, back.stats.up], [2, 0], name);
    assert.deepEqual(first.tree(), c.tree(), name);
    const again = await clean(c);
    assert.deepEqual([again.stats.up, again.stats.down, again.stats.conflict], [0, 0, 0], name);
  }
  assert.deepEqual(s3.proxy.requests.filter((q) => q.verdict), [], 'every request was signed right');
});
