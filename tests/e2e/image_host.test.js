'use strict';
// The document's images to the image host in one go, the unused-image clean-up and the test
// upload, in the real window against loopback hosts; trashed files are looked for in the
// freedesktop trash of the test's own XDG_DATA_HOME.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch } = require('./harness');
const { started, typeText, settled, waitToast, modalShown, clickButton } = require('./editor_support');
const { startUploadEndpoint } = require('../support/upload_endpoint');
const { startPicgoServer } = require('../support/picgo_server');

const PNG = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'build', 'icon.png'));
const BATCH = [
  '# 批量',
  '![p](pics/plain.png) ![a](<pics/angle.png>) ![t](pics/titled.png "标题")',
  '![x](pics/same.png) ![y](pics/same.png) ![z]( pics/same.png )',
  '![w](https://example.org/w.png) ![d](data:image/png;base64,iVBORw0KGgo=) <img src="pics/tag.png">',
  '![m](pics/missing.png) ![s](pics/a+b$1.png) ![k](../../.ssh/id_ed25519)',
  '[link](pics/plain.png)',
  '',
].join('\n');

let app;
let endpoint;
let picgo;
let prefix;

before(async () => {
  endpoint = await startUploadEndpoint();
  picgo = await startPicgoServer();
  // The host's address holds "$&" and brackets: it must land in the text as it came, and stay one target.
  prefix = `http://127.0.0.1:${endpoint.port}/$&(x)`;
  const files = { 'w/notes/batch.md': BATCH, '.ssh/id_ed25519': 'PRIVATE KEY\n' };
  for (const name of ['plain', 'angle', 'titled', 'same', 'tag', 'a+b$1']) files[`w/notes/pics/${name}.png`] = PNG;
  app = await launch({
    settings: { uploadMode: 'custom', customUpload: { url: endpoint.url('/data-path/up'), urlPrefix: prefix } },
    files,
  });
  await started(app);
  // The source view holds the text as written: the rich view would tidy the references first.
  await app.run('runCommand("toggle-source")');
  await app.waitFor('return isSV()');
  await inPage('await cmdOpenPath(args[0]);', [app.path('w/notes/batch.md')]);
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [app.path('w/notes/batch.md')] });
});
after(async () => {
  if (app) await app.close();
  if (endpoint) await endpoint.close();
  if (picgo) await picgo.close();
});

// Runs an async body in the page and waits for its end without holding the driver's script limit.
async function inPage(body, args = []) {
  await app.run(
    `const args = arguments;
     window.__case = { done: false };
     (async () => { ${body} })().then(
       (value) => { window.__case = { done: true, ok: true, value }; },
       (e) => { window.__case = { done: true, ok: false, error: String((e && e.message) || e) }; });`,
    args
  );
  const r = await app.waitFor('return window.__case.done && window.__case', { timeout: 60000 });
  assert.ok(r.ok, r.error);
  return r.value;
}

async function openDoc(rel, text, extra = {}) {
  const file = app.path(rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  for (const [name, bytes] of Object.entries(extra)) {
    fs.mkdirSync(path.dirname(app.path(name)), { recursive: true });
    fs.writeFileSync(app.path(name), bytes);
  }
  await inPage('await cmdOpenPath(args[0]);', [file]);
  await app.waitFor('return activeTab && activeTab.filePath === arguments[0]', { args: [file] });
  return file;
}

const clearToasts = () => app.run('document.querySelectorAll(".toast").forEach((t) => t.remove());');
const uploadedNames = (server) => server.requests.flatMap((r) => r.parts.filter((p) => p.kind === 'file').map((p) => p.filename));

test('batch upload: each local image once, references rewritten literally, the rest untouched', async () => {
  await clearToasts();
  await app.run('runCommand("upload-all-images")');
  await waitToast(app, '上传完成：成功 5 张，失败 2 张（找不到图片文件：../../.ssh/id_ed25519）');
  const url = (name) => `${prefix.replace('(x)', '%28x%29')}/files/${encodeURIComponent(name)}`;
  const want = [
    '# 批量',
    `![p](${url('plain.png')}) ![a](${url('angle.png')}) ![t](${url('titled.png')} "标题")`,
    `![x](${url('same.png')}) ![y](${url('same.png')}) ![z]( ${url('same.png')} )`,
    '![w](https://example.org/w.png) ![d](data:image/png;base64,iVBORw0KGgo=) <img src="pics/tag.png">',
    `![m](pics/missing.png) ![s](${url('a+b$1.png')}) ![k](../../.ssh/id_ed25519)`,
    '[link](pics/plain.png)',
    '',
  ].join('\n');
  assert.equal(await app.run('return vditorValueOf(activeTab)'), want);
  assert.deepEqual(uploadedNames(endpoint).sort(), ['a+b$1.png', 'angle.png', 'plain.png', 'same.png', 'titled.png']);
  assert.equal(await app.run('return activeTab.dirty'), true);
});

test('batch upload: nothing local to send, or no host set', async () => {
  await openDoc('web/only.md', '![w](https://example.org/w.png)\n');
  await clearToasts();
  await app.run('runCommand("upload-all-images")');
  await waitToast(app, '文档里没有本地图片');
  await inPage('await setPref({ uploadMode: "off" });');
  await app.run('runCommand("upload-all-images")');
  await waitToast(app, '请先在偏好设置里配置图床（PicGo / 自定义接口）');
  await app.waitFor('return !!document.querySelector(".pf-nav-btn.on[data-sec=\\"image\\"]")');
  await app.run('document.querySelector(".modal-mask .modal-close").click()');
});

// A PicGo stand-in that holds each answer until the test lets it go.
function startGatedPicgo() {
  const held = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const file = JSON.parse(body).list[0];
      held.push(() => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ success: true, result: [`http://127.0.0.1:${server.address().port}/up/${path.basename(file)}`] }));
      });
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    held, url: `http://127.0.0.1:${server.address().port}/upload`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(() => done()); }),
  })));
}

test('typing and a tab switch during a slow upload: each tab keeps its own text', async () => {
  const gate = await startGatedPicgo();
  try {
    await inPage('await setPref({ uploadMode: "picgo", picgoUrl: args[0] });', [gate.url]);
    const other = await openDoc('slow/other.md', '# 另一篇\n\n不要动我\n');
    const mine = await openDoc('slow/mine.md', '# 我的\n\n![p](pics/p.png)\n\n结尾\n', { 'slow/pics/p.png': PNG });
    await clearToasts();
    await app.run('runCommand("upload-all-images")');
    const end = Date.now() + 30000;
    while (!gate.held.length && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    assert.equal(gate.held.length, 1, 'the upload reached the host');
    await typeText(app, '\n\n后来写的');
    await settled(app);
    await app.run('activateTab(tabs.find((t) => t.filePath === arguments[0]))', [other]);
    gate.held[0]();
    await waitToast(app, '上传完成：成功 1 张');
    const got = await app.run(`const t = tabs.find((x) => x.filePath === arguments[0]);
      return { mine: t.content, dirty: t.dirty, shown: vditorValueOf(activeTab) };`, [mine]);
    assert.ok(got.mine.includes(`![p](${gate.url.replace('/upload', '/up/p.png')})`), got.mine);
    assert.ok(got.mine.includes('后来写的'), got.mine);
    assert.equal(got.dirty, true);
    assert.equal(got.shown, '# 另一篇\n\n不要动我\n');
  } finally {
    await gate.close();
  }
});

async function cleanCase(rel, text, images) {
  const extra = {};
  for (const name of images) extra[path.join(path.dirname(rel), 'assets', name)] = PNG;
  const file = await openDoc(rel, text, extra);
  await clearToasts();
  await app.run('window.__clean = "running"; cleanImages().then(() => (window.__clean = "done"));');
  return file;
}

const trashed = () => {
  const dir = path.join(app.env.XDG_DATA_HOME, 'Trash', 'files');
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
};

test('clean-up: nothing unused says so; all unchecked moves none', async () => {
  await cleanCase('clean1/doc.md', '![](assets/used.png)\n', ['used.png']);
  await waitToast(app, '没有发现未使用的图片 👍');

  await cleanCase('clean2/doc.md', '正文\n', ['one.png', 'two.png']);
  await app.waitFor('return document.querySelectorAll(".clean-row").length === 2');
  await app.run('document.querySelectorAll(".clean-row input").forEach((b) => b.click())');
  await clickButton(app, '移到回收站');
  await waitToast(app, '已将 0 张图片移到回收站');
  assert.deepEqual(fs.readdirSync(app.path('clean2/assets')).sort(), ['one.png', 'two.png']);
});

test('clean-up: an unsaved tab naming a new image is saved first; checked rows go to the trash; names stay text', async () => {
  const odd = '<img src=q onerror="window.__cleanRan=1">.png';
  const file = await openDoc('clean3/doc.md', '正文\n', {
    'clean3/assets/new.png': PNG, 'clean3/assets/old.png': PNG, 'clean3/assets/keep.png': PNG, [`clean3/assets/${odd}`]: PNG,
  });
  await typeText(app, '\n\n![](assets/new.png)');
  await settled(app);
  await clearToasts();
  await app.run('cleanImages()');
  await app.waitFor('return document.querySelectorAll(".clean-row").length === 3');
  assert.ok(fs.readFileSync(file, 'utf8').includes('assets/new.png'), 'the tab was saved before the scan');
  const rows = await app.run('return [...document.querySelectorAll(".clean-path")].map((e) => e.textContent)');
  assert.deepEqual(rows.slice().sort(), [`assets/${odd}`, 'assets/keep.png', 'assets/old.png'].sort());
  assert.equal(await app.run('return document.querySelectorAll(".clean-list img").length'), 0);
  assert.equal((await modalShown(app)).title, '清理未使用的图片');
  await app.run(`const row = [...document.querySelectorAll('.clean-row')].find((r) => r.textContent.includes('keep.png'));
    row.querySelector('input').click();`);
  await clickButton(app, '移到回收站');
  await waitToast(app, '已将 2 张图片移到回收站');
  assert.deepEqual(fs.readdirSync(app.path('clean3/assets')).sort(), ['keep.png', 'new.png']);
  assert.deepEqual(trashed().filter((n) => !n.startsWith('one') && !n.startsWith('two')), [odd, 'old.png'].sort());
  assert.equal(await app.run('return window.__cleanRan'), null);
});

test('clean-up: pictures named in any form stay off the list; one named only by file name is offered unchecked', async () => {
  const forms = [
    '<img src=assets/unquoted.png>', '<IMG SRC="assets/upper.png">', '![a [x] b](assets/brackets.png)',
    '![logo][1]\n\n[1]: assets/refstyle.png', '![](<assets/my pic.png>)', "![](assets/single.png 'title')",
    '![](assets/esc\\_1.png)', '![](assets/&#101;ntity.png)', '[链接](assets/linked.png)',
    '<video poster="assets/poster.png"></video>', '<img srcset="assets/set.png 2x">',
    '<div style="background:url(assets/css.png)">x</div>', '说明里提到 named.png',
  ];
  const used = ['unquoted', 'upper', 'brackets', 'refstyle', 'my pic', 'single', 'esc_1', 'entity', 'linked', 'poster', 'set', 'css'];
  const extra = {};
  for (const name of [...used, 'named', 'old']) extra[`clean5/assets/${name}.png`] = PNG;
  await openDoc('clean5/doc.md', forms.join('\n\n') + '\n', extra);
  await clearToasts();
  await app.run('window.__clean = "running"; cleanImages().then(() => (window.__clean = "done"));');
  await app.waitFor('return document.querySelectorAll(".clean-row").length > 0');
  const rows = await app.run(`return [...document.querySelectorAll('.clean-row')].map((r) =>
    [r.querySelector('.clean-path').textContent, r.querySelector('input').checked, r.textContent.includes('可能仍在使用')])`);
  assert.deepEqual(rows.sort(), [['assets/named.png', false, true], ['assets/old.png', true, false]]);
  await clickButton(app, '移到回收站');
  await waitToast(app, '已将 1 张图片移到回收站');
  assert.deepEqual(fs.readdirSync(app.path('clean5/assets')).sort(), [...used, 'named'].map((n) => n + '.png').sort());
});

// Neither a new file beside the document nor a write into it: root ignores modes, so immutable.
function lock(file, locked) {
  for (const [p, mode] of [[file, locked ? 0o444 : 0o644], [path.dirname(file), locked ? 0o555 : 0o755]]) {
    if (process.getuid() === 0) execFileSync('chattr', [locked ? '+i' : '-i', p]);
    else fs.chmodSync(p, mode);
  }
}

test('clean-up stops when a tab cannot be saved: its failure box, then no list', async () => {
  const file = await openDoc('clean4/doc.md', '正文\n', { 'clean4/assets/only-here.png': PNG });
  await typeText(app, '\n\n![](assets/only-here.png)');
  await settled(app);
  lock(file, true);
  try {
    await clearToasts();
    await app.run('window.__clean = "running"; cleanImages().then(() => (window.__clean = "done"));');
    await app.waitFor('const m = [...document.querySelectorAll(".modal-mask")].pop(); return !!m && m.textContent.includes("保存失败")');
    await clickButton(app, '确定');
    await app.waitFor('return window.__clean === "done"');
  } finally {
    lock(file, false);
  }
  assert.equal(await modalShown(app), null);
  assert.equal(await app.run('return document.querySelector(".toast")'), null);
  assert.ok(fs.existsSync(app.path('clean4/assets/only-here.png')));
});

test('test upload from the preferences: PicGo, a second image name, then off', async () => {
  await inPage('await setPref({ uploadMode: "picgo", picgoUrl: args[0] });', [picgo.url('/ok/upload')]);
  await app.run('runCommand("preferences", "image")');
  const press = async () => {
    await clearToasts();
    await app.run('document.querySelector(".pf-form [data-act=\\"test-upload\\"]").click()');
  };
  await press();
  await waitToast(app, `上传成功：${picgo.url('/files/penlume-test.png')}`);
  await press();
  await waitToast(app, `上传成功：${picgo.url('/files/penlume-test-1.png')}`);
  await inPage('await setPref({ uploadMode: "off" });');
  await press();
  await waitToast(app, '上传失败：未知错误');
  assert.deepEqual(picgo.requests.map((r) => path.basename(r.file)), ['penlume-test.png', 'penlume-test-1.png']);
  await app.run('document.querySelector(".modal-mask .modal-close").click()');
});
