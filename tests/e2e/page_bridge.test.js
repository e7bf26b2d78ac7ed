'use strict';
// The page in the real window: its regions, where its requests go, the bridge's message
// boxes and dialogs, native events and local-file URLs.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { launch, Keys } = require('./harness');
const { started } = require('./editor_support');

const PACKAGED = /^(penlume|ipc|asset):/;
const REGION_IDS = [
  'titlebar', 'tb-menus', 'tb-title', 'tb-name', 'app', 'sidebar', 'pane-files', 'file-filter', 'btn-sort',
  'file-list', 'file-tree', 'pane-outline', 'outline', 'pane-search', 'gs-input', 'gs-summary', 'gs-results',
  'btn-new-file', 'folder-name', 'btn-sync', 'btn-view', 'btn-open-folder', 'resizer', 'main', 'tabbar',
  'ext-banner', 'findbar', 'find-input', 'find-count', 'find-prev', 'find-next', 'find-close', 'replace-input',
  'replace-one', 'replace-all', 'editor-wrap', 'vditor', 'start-page', 'statusbar', 'sb-sidebar', 'sb-source',
  'sb-saved', 'sb-ai', 'sb-history', 'sb-enc', 'sb-goal', 'sb-count-wrap', 'sb-count', 'count-pop', 'cp-words',
  'cp-chars', 'cp-lines', 'cp-read', 'cp-session', 'cp-goal', 'ctx-menu', 'drop-hint',
];

// A 3 x 2 RGB picture, made here so the test needs no fixture file.
function png(width, height) {
  const crc = (buf) => {
    let c = ~0;
    for (const b of buf) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width * 3 + 1)] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

let app;
before(async () => {
  app = await launch({
    files: {
      'docs/one.md': '# 一\n',
      'docs/three.md': '# 三\n',
      'my pics/a #1.png': png(3, 2),
    },
  });
  // Dialogs are tried once the start-up has given the editor the focus, as a user meets them.
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

// Starts a page call and keeps its outcome in window.__out[key].
function start(key, body) {
  return app.run(`window.__out = window.__out || {};
    const key = ${JSON.stringify(key)};
    Promise.resolve().then(() => ${body}).then((v) => (window.__out[key] = { value: v }), (e) => (window.__out[key] = { error: String(e) }));`);
}
const outcome = (key) => app.waitFor(`return window.__out && window.__out[${JSON.stringify(key)}]`);
const topModal = () =>
  app.run(`const m = [...document.querySelectorAll('.modal-mask')].pop();
    if (!m) return null;
    return { title: m.querySelector('.modal-title').textContent,
             detail: (m.querySelector('.modal-detail') || {}).textContent || '',
             buttons: [...m.querySelectorAll('.modal-actions button')].map((b) => b.textContent),
             focused: document.activeElement && m.contains(document.activeElement) ? document.activeElement.textContent : null,
             masks: document.querySelectorAll('.modal-mask').length };`);

test('the page shows every region and loads nothing from outside the packaged schemes', async () => {
  const missing = await app.run('return arguments[0].filter((id) => !document.getElementById(id))', [REGION_IDS]);
  assert.deepEqual(missing, []);
  assert.deepEqual(
    await app.run('return [...document.querySelectorAll("#sidebar .side-tabs [data-tab]")].map((b) => b.dataset.tab + ":" + b.textContent)'),
    ['files:文件', 'outline:大纲', 'search:搜索']
  );
  // The editor kit loads its engine lazily: wait until it has, then look at every request.
  await app.waitFor('return !!document.querySelector("#vditor .vditor-reset")', { timeout: 20000 });
  const urls = await app.run(`return [
      ...performance.getEntriesByType('navigation').map((e) => e.name),
      ...performance.getEntriesByType('resource').map((e) => e.name),
      ...[...document.querySelectorAll('[src], link[href]')].map((el) => el.src || el.href),
    ]`);
  assert.ok(urls.some((u) => u.includes('/vendor/vditor/dist/js/lute/')), 'the engine came from the package: ' + urls.join(' '));
  assert.deepEqual(urls.filter((u) => !PACKAGED.test(u)), []);
});

test('modal: Enter picks the default, Escape the cancel button, and the default has the focus', async () => {
  await start('m1', "window.api.modal({ title: '标题 <b>', detail: '一\\n二', buttons: ['甲', '乙', '丙'], defaultId: 1, cancelId: 2, danger: 1 })");
  await app.waitFor('return !!document.querySelector(".modal-mask")');
  const shown = await topModal();
  assert.deepEqual(shown, { title: '标题 <b>', detail: '一二', buttons: ['甲', '乙', '丙'], focused: '乙', masks: 1 });
  assert.equal(await app.run('return document.querySelector(".modal-actions .primary-btn").className'), 'primary-btn danger');
  await app.keys([Keys.ENTER]);
  assert.deepEqual(await outcome('m1'), { value: 1 });

  await start('m2', 'window.api.ask({ message: "继续？" })');
  await app.waitFor('return !!document.querySelector(".modal-mask")');
  assert.deepEqual((await topModal()).buttons, ['确定', '取消']);
  await app.keys([Keys.ESC]);
  assert.deepEqual(await outcome('m2'), { value: 1 });

  await start('m3', 'window.api.confirmDiscard(null, 3)');
  await app.waitFor('return !!document.querySelector(".modal-mask")');
  const many = await topModal();
  assert.equal(many.title, '有 3 个文档的修改尚未保存，是否保存？');
  assert.deepEqual(many.buttons, ['全部保存', '全部不保存', '取消']);
  await app.keys([Keys.ESC]);
  assert.deepEqual(await outcome('m3'), { value: 'cancel' });
  assert.equal(await app.run('return document.querySelectorAll(".modal-mask").length'), 0);
});

test('two stacked dialogs close one Escape at a time, from the top', async () => {
  await app.run(`window.__stack = [];
    openModal({ title: '下层', body: '', onClose: () => window.__stack.push('lower') });
    openModal({ title: '上层', body: '', onClose: () => window.__stack.push('upper') });
    toast('在两次按键之间');`);
  await app.keys([Keys.ESC]);
  assert.deepEqual(await app.run('return window.__stack'), ['upper']);
  await app.keys([Keys.ESC]);
  assert.deepEqual(await app.run('return window.__stack'), ['upper', 'lower']);
});

test('openDialog with three files of which the second fails shows one box and gives two records', async () => {
  const missing = app.path('docs/gone.md');
  app.answerDialogs([[app.path('docs/one.md'), missing, app.path('docs/three.md')]]);
  await start('open', 'window.api.openDialog()');
  await app.waitFor('return !!document.querySelector(".modal-mask")');
  const box = await topModal();
  assert.equal(box.title, '打开失败');
  assert.equal(box.masks, 1);
  assert.ok(box.detail.length > 0, 'the box carries the native message');
  await app.keys([Keys.ENTER]);
  const { value: docs } = await outcome('open');
  assert.deepEqual(
    docs.map((d) => [d.path, d.baseUrl]),
    [
      [app.path('docs/one.md'), 'asset://localhost/%2F' + app.path('docs').split('/').filter(Boolean).map(encodeURIComponent).join('/') + '/'],
      [app.path('docs/three.md'), docs[0].baseUrl],
    ]
  );
  const asked = app.askedDialogs().at(-1);
  assert.equal(asked.kind, 'open');
  assert.equal(asked.options.multiple, true);
  assert.deepEqual(asked.options.filters.map((f) => f.name), ['Markdown', '所有文件']);
});

test('a native event with an array payload reaches on handlers spread', async () => {
  await app.run(`window.__probe = [];
    window.api.on('e2e-probe', (...args) => window.__probe.push(args));`);
  await new Promise((r) => setTimeout(r, 200));
  const sent = await app.invoke('plugin:event|emit', { event: 'e2e-probe', payload: ['a', 2, { k: true }] });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.deepEqual(await app.waitFor('return window.__probe.length && window.__probe'), [['a', 2, { k: true }]]);
});

test('an image in a folder with a space in its name loads through assetFile', async () => {
  const size = await app.runAsync(
    `const done = arguments[arguments.length - 1];
     const img = new Image();
     img.onload = () => done([img.naturalWidth, img.naturalHeight]);
     img.onerror = () => done('failed: ' + img.src);
     img.src = window.api.assetFile(arguments[0]);`,
    [app.path('my pics/a #1.png')]
  );
  assert.deepEqual(size, [3, 2]);
});

test('promptInput selects the name before its extension and answers exactly what was typed', async () => {
  await start('p1', "promptInput({ title: '重命名', value: 'a.b.md', selectStem: true })");
  await app.waitFor('return document.activeElement && document.activeElement.classList.contains("prompt-input")');
  const sel = await app.run('const i = document.activeElement; return i.value.slice(i.selectionStart, i.selectionEnd)');
  assert.equal(sel, 'a.b');
  await app.keys([Keys.ESC]);
  assert.deepEqual(await outcome('p1'), { value: null });

  await start('p2', "promptInput({ title: '新建文件夹', value: '' })");
  await app.waitFor('return document.activeElement && document.activeElement.classList.contains("prompt-input")');
  await app.keys([Keys.ENTER]);
  assert.deepEqual(await outcome('p2'), { value: '' });
});
