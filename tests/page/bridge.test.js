'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');

const PREFIX = 'asset://localhost/';
const plain = (v) => JSON.parse(JSON.stringify(v));

function bridge(answers) {
  const shell = fakeShell(answers);
  const page = loadPage(['shell-api.js'], { shell });
  return { api: page.window.api, shell };
}

test('local-file URLs of folders and files', () => {
  const { api } = bridge();
  const cases = [
    ['fileBase', 'C:\\Notes\\a.md', 'C%3A/Notes/'],
    ['fileBase', 'C:\\My Notes\\a.md', 'C%3A/My%20Notes/'],
    ['fileBase', 'd:/a/b/c.md', 'd%3A/a/b/'],
    ['assetFile', 'C:\\Notes\\img 1.png', 'C%3A/Notes/img%201.png'],
    ['fileBase', '/home/u/a b.md', '%2Fhome/u/'],
    ['fileBase', '/home//u/a.md', '%2Fhome/u/'],
    ['assetFile', '/home/u/a b.md', '%2Fhome/u/a%20b.md'],
    ['assetFile', '/home/u/pics #1/50% off.png', '%2Fhome/u/pics%20%231/50%25%20off.png'],
    ['assetFile', '/home/u/笔记/图 1.png', '%2Fhome/u/%E7%AC%94%E8%AE%B0/%E5%9B%BE%201.png'],
    ['assetFile', "/home/u/it's (1)!~*.png", "%2Fhome/u/it's%20(1)!~*.png"],
    ['assetFile', '/home/u/a?b=c&d.png', '%2Fhome/u/a%3Fb%3Dc%26d.png'],
  ];
  for (const [fn, path, rest] of cases) assert.equal(api[fn](path), PREFIX + rest, `${fn}(${path})`);
  assert.equal(api.fileBase(''), '');
});

test('a Linux file URL decodes back to the very path the native side must open', () => {
  const { api } = bridge();
  for (const path of ['/home/u/a b.md', '/tmp/#hash/100%.png', '/home/u/文档/草稿 (2).md', '/a.png']) {
    const url = api.assetFile(path);
    assert.ok(url.startsWith(PREFIX), url);
    assert.equal(decodeURIComponent(url.slice(PREFIX.length)).replace(/^\/\//, '/'), path);
  }
});

test('save suggests a portable name and the dialog result gets .md unless it has an extension', async () => {
  const nameCases = [
    ['a/b:c', 'a_b_c.md'],
    ['', '未命名.md'],
    [undefined, '未命名.md'],
    ['\\/:*?"<>|', '_________.md'],
    ['x'.repeat(70), 'x'.repeat(60) + '.md'],
    // The 60th unit starts a surrogate pair: the emoji is dropped whole, never halved.
    ['y'.repeat(59) + '😀tail', 'y'.repeat(59) + '.md'],
  ];
  for (const [suggestName, expected] of nameCases) {
    const { api, shell } = bridge({ default_save_path: ({ name }) => '/home/u/文档/' + name });
    assert.equal(await api.save({ content: 'x', suggestName }), null);
    assert.equal(shell.dialogs[0].options.defaultPath, '/home/u/文档/' + expected, String(suggestName));
    assert.ok(!shell.calls.some((c) => c.cmd === 'save_file'), 'a cancelled dialog saves nothing');
  }

  const chosenCases = [
    ['/home/u/a.markdown', '/home/u/a.markdown'],
    ['/home/u/a.TXT', '/home/u/a.TXT'],
    ['/home/u/a.backup2024', '/home/u/a.backup2024.md'],
    ['/home/u/a.draft-old', '/home/u/a.draft-old.md'],
    ['/home/u/notes', '/home/u/notes.md'],
    ['/home/u/v1.2/notes', '/home/u/v1.2/notes.md'],
  ];
  for (const [chosen, target] of chosenCases) {
    const { api, shell } = bridge({
      default_save_path: ({ name }) => '/home/u/' + name,
      save_file: ({ args }) => ({ path: args.filePath, mtime: 1, baseUrl: '' }),
    });
    shell.dialogAnswers.push(chosen);
    const reply = await api.save({ content: 'x', suggestName: 'n' });
    const saved = shell.calls.find((c) => c.cmd === 'save_file');
    assert.equal(saved.args.args.filePath, target, chosen);
    assert.equal(reply.baseUrl, api.fileBase(target));
  }
});

test('save of a document with a path asks nothing and passes only what the caller gave', async () => {
  const { api, shell } = bridge({ save_file: ({ args }) => ({ path: args.filePath, encoding: 'utf8' }) });
  const reply = await api.save({ filePath: '/home/u/a.md', content: 'text', eol: 'crlf', manual: 1 });
  assert.equal(shell.dialogs.length, 0);
  assert.deepEqual(plain(shell.calls), [
    { cmd: 'save_file', args: { args: { filePath: '/home/u/a.md', content: 'text', manual: true, eol: 'crlf' } }, headers: {} },
  ]);
  assert.equal(reply.baseUrl, PREFIX + '%2Fhome/u/');

  const again = bridge({ save_file: ({ args }) => ({ path: args.filePath }) });
  again.shell.dialogAnswers.push('/home/u/b.md');
  await again.api.save({ filePath: '/home/u/a.md', content: '', saveAs: true });
  assert.equal(again.shell.dialogs[0].options.defaultPath, '/home/u/a.md', 'Save As starts at the current path');
  assert.ok(!again.shell.calls.some((c) => c.cmd === 'default_save_path'));
  assert.equal(again.shell.calls.at(-1).args.args.manual, false);
});

function frame(head, body = []) {
  const json = Buffer.from(typeof head === 'string' ? head : JSON.stringify(head));
  const out = Buffer.alloc(4 + json.length + body.length);
  out.writeUInt32BE(json.length, 0);
  json.copy(out, 4);
  Buffer.from(body).copy(out, 4 + json.length);
  return out.buffer.slice(out.byteOffset, out.byteOffset + out.length);
}

test('httpRequest frames the request in x-req with raw bytes and reads the framed reply', async () => {
  const replies = [];
  const { api, shell } = bridge({ http_request: () => replies.shift() });
  const broken = { status: 0, headers: {}, error: '响应格式不对', body: [] };
  const short = new ArrayBuffer(2);
  const tooLong = frame({ status: 200 });
  new DataView(tooLong).setUint32(0, 999, false);
  const cases = [
    [frame({ status: 200, headers: { etag: '"1"' }, error: '' }, [1, 2, 3]), { status: 200, headers: { etag: '"1"' }, body: [1, 2, 3] }],
    [frame({ status: 0, headers: {}, error: '连接失败' }), { status: 0, headers: {}, error: '连接失败', body: [] }],
    [frame({ status: 204 }), { status: 204, headers: {}, body: [] }],
    [short, broken],
    [tooLong, broken],
    [frame('not json', [9]), broken],
    [frame('[1,2]'), { status: 0, headers: {}, body: [] }],
  ];
  for (const [reply, expected] of cases) {
    replies.push(reply);
    const got = await api.httpRequest({ url: 'http://127.0.0.1:1/x' });
    assert.deepEqual({ ...plain({ ...got, body: undefined }), body: Array.from(got.body) }, expected);
  }

  replies.push(frame({ status: 201 }));
  await api.httpRequest({ method: 'PUT', url: 'http://127.0.0.1:1/f', headers: { Depth: '1' }, body: 'hé' });
  const last = shell.calls.at(-1);
  assert.deepEqual(JSON.parse(decodeURIComponent(last.headers['x-req'])), {
    method: 'PUT',
    url: 'http://127.0.0.1:1/f',
    headers: { Depth: '1' },
  });
  assert.deepEqual(Array.from(last.args), [0x68, 0xc3, 0xa9]);
  const first = shell.calls[0];
  assert.ok(first.args instanceof Uint8Array && first.args.length === 0, 'no body is an empty byte body, never JSON');
  assert.equal(JSON.parse(decodeURIComponent(first.headers['x-req'])).method, 'GET');
});

test('raw-byte members send percent-encoded headers', async () => {
  const { api, shell } = bridge({ save_image: {}, write_binary: {} });
  await api.saveImage({ docPath: '/home/u/笔记 1.md', name: '', data: new Uint8Array([7]), upload: true });
  await api.saveImage({ data: [1, 2] });
  await api.writeBinary('/tmp/a b#.png', new Uint8Array([1]).buffer);
  assert.deepEqual(plain(shell.calls.map((c) => c.headers)), [
    { 'x-name': 'image.png', 'x-doc': '%2Fhome%2Fu%2F%E7%AC%94%E8%AE%B0%201.md', 'x-upload': '1' },
    { 'x-name': 'image.png', 'x-doc': '', 'x-upload': '0' },
    { 'x-path': '%2Ftmp%2Fa%20b%23.png' },
  ]);
  assert.deepEqual(Array.from(shell.calls[1].args), [1, 2]);
  for (const h of shell.calls.flatMap((c) => Object.values(c.headers))) assert.match(h, /^[\x20-\x7e]*$/);
});

test('members without a native command yet pass the rejection on unchanged', async () => {
  const { api } = bridge();
  await assert.rejects(api.kvGet('sync-last'), (e) => e === 'Command kv_get not found');
  await assert.rejects(api.historyRead('/a.md', 5), (e) => e === 'Command history_read not found');
  assert.equal(api.pathForFile(), null);
  assert.deepEqual(plain(api.menuLabels()), []);
});

test('on spreads a native array payload, wraps any other, and fills baseUrl of opened documents', async () => {
  const { api, shell } = bridge();
  const seen = [];
  api.on('open-file', (...args) => seen.push(['open-file', ...args]));
  api.on('ai-done', (...args) => seen.push(['ai-done', ...args]));
  api.on('odd', (...args) => seen.push(['odd', ...args]));
  await new Promise((r) => setImmediate(r));
  shell.emit('open-file', [{ path: '/home/u/a b/c.md', baseUrl: '' }]);
  shell.emit('ai-done', ['r1', true]);
  shell.emit('ai-done', []);
  shell.emit('odd', 'single');
  assert.deepEqual(plain(seen), [
    ['open-file', { path: '/home/u/a b/c.md', baseUrl: PREFIX + '%2Fhome/u/a%20b/' }],
    ['ai-done', 'r1', true],
    ['ai-done'],
    ['odd', 'single'],
  ]);
});

test('emitLocal runs page handlers in order and a throwing one does not stop the rest', () => {
  const { api, shell } = bridge();
  const seen = [];
  const quiet = console.error;
  console.error = () => {};
  try {
    api.on('request-close', (x) => seen.push('a' + x));
    api.on('request-close', () => {
      throw new Error('boom');
    });
    api.on('request-close', (x) => seen.push('c' + x));
    api.emitLocal('request-close', 1);
  } finally {
    console.error = quiet;
  }
  assert.deepEqual(seen, ['a1', 'c1']);
  assert.ok(!shell.calls.some((c) => c.cmd !== 'plugin:event|listen'), 'nothing reaches the native side');
});

test('after a resize the page hears whether the window is full screen and marks a maximised one', async () => {
  const cases = [
    // isFullscreen, isMaximized -> fullscreen event, body class
    [async () => true, async () => false, true, false],
    [async () => false, async () => true, false, true],
    [() => Promise.reject('no window'), () => Promise.reject('no window'), false, false],
  ];
  for (const [isFullscreen, isMaximized, full, maximized] of cases) {
    const shell = fakeShell();
    Object.assign(shell.lib.window, { isFullscreen, isMaximized });
    const page = loadPage(['shell-api.js'], { shell });
    const heard = [];
    page.window.api.on('fullscreen', (on) => heard.push(on));
    for (const fn of page.window.windowListeners.resize) await fn();
    assert.deepEqual(heard, [full]);
    assert.equal(page.document.body.classList.contains('maximized'), maximized);
  }
});

// The one page-drawn box open now: its title, and a key press sent to it.
function boxOf(page) {
  const masks = page.document.querySelectorAll('.modal-mask');
  if (!masks.length) return null;
  const title = /class="modal-title">([^<]*)</.exec(masks.at(-1).innerHTML)[1];
  const press = (key) => {
    const e = { key, preventDefault() {}, stopImmediatePropagation() {} };
    for (const fn of page.window.windowListeners.keydown || []) fn(e);
  };
  return { count: masks.length, title, press };
}

test('opening and saving turn every failure into one box and a null or empty result, never a rejection', async () => {
  const fail = () => {
    throw '出错了';
  };
  const cases = [
    // member call, command answers, dialog answers -> box title, result
    [(api) => api.openPath('/home/u/a.md'), { open_path: fail }, [], '打开失败', null],
    [(api) => api.openPaths(['/home/u/a.md', '/home/u/b.md']), { open_paths: fail }, [], '打开失败', [null, null]],
    [(api) => api.openDialog(), {}, [fail], '打开失败', []],
    [(api) => api.save({ content: 'x' }), { default_save_path: fail }, [], '保存失败', null],
    [(api) => api.save({ content: 'x', filePath: '/home/u/a.md', saveAs: true }), {}, [fail], '保存失败', null],
    [(api) => api.save({ content: 'x', filePath: '/home/u/a.md' }), { save_file: fail }, [], '保存失败', null],
  ];
  for (const [run, answers, dialogAnswers, title, result] of cases) {
    const shell = fakeShell(answers);
    shell.dialogAnswers.push(...dialogAnswers);
    const page = loadPage(['shell-api.js'], { shell });
    const pending = run(page.window.api);
    // Every step before the box is a promise of the fake shell: one timer turn settles them.
    await new Promise((r) => setTimeout(r, 0));
    const box = boxOf(page);
    assert.ok(box, `a box for ${title}`);
    assert.deepEqual([box.count, box.title], [1, title]);
    box.press('Enter');
    assert.deepEqual(plain(await pending), result, title);
    assert.equal(boxOf(page), null);
  }
});

test('documents opened in one call come back in their order, each one that failed said in its turn', async () => {
  const shell = fakeShell({
    open_paths: ({ paths }) => paths.map((path) => (path.includes('bad') ? { error: '打开失败：' + path } : { path, content: path })),
  });
  const page = loadPage(['shell-api.js'], { shell });
  const pending = page.window.api.openPaths(['/u/a.md', '/u/bad1.md', '/u/b.md', '/u/bad2.md']);
  const said = [];
  for (let i = 0; i < 2; i++) {
    await new Promise((r) => setTimeout(r, 0));
    const box = boxOf(page);
    said.push(box.title + ' ' + /class="modal-detail">([^<]*)</.exec(page.document.querySelectorAll('.modal-mask').at(-1).innerHTML)[1]);
    box.press('Enter');
  }
  const docs = plain(await pending);
  assert.deepEqual(said, ['打开失败 打开失败：/u/bad1.md', '打开失败 打开失败：/u/bad2.md']);
  assert.deepEqual(docs.map((d) => d && d.path), ['/u/a.md', null, '/u/b.md', null]);
  assert.deepEqual([docs[0].baseUrl, docs[2].baseUrl], ['asset://localhost/%2Fu/', 'asset://localhost/%2Fu/']);
  assert.deepEqual(shell.calls.map((c) => c.cmd), ['open_paths']);
});

test('texts held back by a drop come in one transfer when first asked for, each cut out whole', async () => {
  // Pieces of 4 bytes: the three-byte characters fall across pieces, and a text starts mid-piece
  // with a byte order mark of its own.
  const texts = ['甲乙 one\n', '', '\uFEFF丙 two 丁\n'];
  const bytes = Buffer.from(texts[0] + texts[2]);
  const held = (at, text) => ({ ticket: 7, at, length: Buffer.byteLength(text), size: bytes.length, piece: 4 });
  const shell = fakeShell({
    open_paths: () => [
      { path: '/u/a.md', held: held(0, texts[0]) },
      { path: '/u/empty.md', content: '' },
      { path: '/u/b.md', held: held(Buffer.byteLength(texts[0]), texts[2]) },
      { path: '/u/shown.md', content: 'shown' },
    ],
    held_texts: ({ ticket, index }) => {
      assert.equal(ticket, 7);
      return bytes.subarray(index * 4, index * 4 + 4);
    },
  });
  const page = loadPage(['shell-api.js'], { shell });
  const docs = await page.window.api.openPaths(['/u/a.md', '/u/empty.md', '/u/b.md', '/u/shown.md']);
  assert.deepEqual(shell.calls.map((c) => c.cmd), ['open_paths']);
  assert.deepEqual(plain(docs.map((d) => typeof d.laterText)), ['function', 'undefined', 'function', 'undefined']);
  assert.deepEqual(plain(docs.map((d) => 'held' in d)), [false, false, false, false]);
  assert.deepEqual([docs[1].content, docs[3].content], ['', 'shown']);
  assert.deepEqual(plain(await Promise.all([docs[2].laterText(), docs[0].laterText()])), [texts[2], texts[0]]);
  const pieces = shell.calls.filter((c) => c.cmd === 'held_texts').map((c) => c.args.index);
  assert.deepEqual(pieces.sort((a, b) => a - b), Array.from({ length: Math.ceil(bytes.length / 4) }, (_, i) => i));
  assert.equal(await docs[0].laterText(), texts[0]);
  assert.equal(shell.calls.length, 1 + pieces.length);
});

test('message boxes answer Enter with the default and Escape with the cancel index, also when it is 0', async () => {
  const cases = [
    // call, key -> index
    [(api) => api.ask({ message: '继续？' }), 'Escape', 1],
    [(api) => api.ask({ message: '继续？', cancelId: 0, defaultId: 1 }), 'Escape', 0],
    [(api) => api.ask({ message: '继续？', buttons: ['甲', '乙', '丙'], defaultId: 2 }), 'Enter', 2],
    [(api) => api.alertBox('提示', ''), 'Escape', 0],
    [(api) => api.modal({ title: 'm', buttons: ['甲', '乙', '丙'] }), 'Escape', 2],
    [(api) => api.confirmDiscard('a.md'), 'Enter', 'save'],
  ];
  for (const [run, key, expected] of cases) {
    const page = loadPage(['shell-api.js']);
    const pending = run(page.window.api);
    boxOf(page).press(key);
    assert.equal(await pending, expected, `${run} ${key}`);
  }
});

test('startup fills baseUrl on its documents and session documents, and leaves untitled ones alone', async () => {
  const { api } = bridge({
    startup: {
      docs: [{ path: '/home/u/a b/c.md', baseUrl: '' }],
      sessionDocs: [{ path: '', baseUrl: '' }, { path: '/srv/d.md', baseUrl: '' }],
      drafts: [],
    },
  });
  const state = await api.startup();
  assert.deepEqual(
    [...state.docs, ...state.sessionDocs].map((d) => d.baseUrl),
    [PREFIX + '%2Fhome/u/a%20b/', '', PREFIX + '%2Fsrv/']
  );
});
