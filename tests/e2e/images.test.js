'use strict';
// Pictures entering a document and the image menu, in the real window: the bytes on disk, the
// Markdown written and what the clipboard holds are checked with ImageMagick, webpinfo and xclip.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { launch, focusWindow, Keys } = require('./harness');
const { started, inPage: pageRun, drafts, waitToast } = require('./editor_support');

let app;

function magick(args) {
  execFileSync('convert', args, { timeout: 60000 });
}

function identify(file, format) {
  return execFileSync('identify', ['-format', format, file], { encoding: 'utf8', timeout: 30000 }).trim();
}

before(async () => {
  app = await launch({ files: { 'notes/doc.md': '# Doc\n\n' }, args: ['notes/doc.md'] });
  await started(app);
  const dir = app.path('src');
  fs.mkdirSync(dir, { recursive: true });
  magick(['-size', '3000x1500', 'gradient:red-blue', path.join(dir, 'wide.png')]);
  // A one-pixel checkerboard: tiny as PNG, large as lossy WebP.
  magick(['-size', '400x300', 'pattern:gray50', path.join(dir, 'checker.png')]);
  // Its left half transparent: a JPEG has no transparency and must show white there.
  magick(['-size', '400x300', 'plasma:fractal', '-alpha', 'set', '-region', '200x300+0+0', '-alpha', 'transparent', path.join(dir, 'clear.png')]);
  magick(['-size', '64x48', 'gradient:yellow-green', path.join(dir, 'anim.gif')]);
  magick(['-size', '120x80', 'xc:orange', path.join(dir, 'shot.png')]);
});
after(async () => {
  if (app) await app.close();
});

const inPage = (body, args) => pageRun(app, body, args);

async function setText(md) {
  await inPage('putEditorText(args[0]); onInput();', [md]);
}

// Inserts one picture from disk, as a drop or the picker would, under the given settings.
async function insertFile(file, settings) {
  const r = await inPage(
    `Object.assign(state.settings, args[1]);
     const bytes = await window.api.readBinary(args[0]);
     await insertImages([new File([bytes], basename(args[0]), { type: imageTypeOf(args[0]) })]);
     return editorValue();`,
    [file, settings]
  );
  assert.ok(!r.error, r.error);
  return r.value;
}

function clipboardTargets() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
}

async function until(check) {
  for (let i = 0; i < 600; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out: ' + check);
}

test('a screenshot pasted with Ctrl+V lands in the assets folder and the text under its time name', async () => {
  await setText('# Doc\n\n');
  await inPage("state.settings.imageCompress = 'off';");
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', app.path('src/shot.png')], {
    env: app.env,
    stdio: 'ignore',
  });
  app.procs.push(owner);
  await until(() => clipboardTargets().includes('image/png'));
  await app.run('editorEl().focus()');
  await app.keys([Keys.CTRL, 'v']);
  const md = await app.waitFor(`const v = editorValue(); return /!\\[image-\\d{8}-\\d{6}\\]\\(assets\\/image-\\d{8}-\\d{6}\\.png\\)/.test(v) && v;`);
  const name = /assets\/(image-\d{8}-\d{6}\.png)/.exec(md)[1];
  assert.ok(fs.readFileSync(app.path('notes/assets/' + name)).equals(fs.readFileSync(app.path('src/shot.png'))));
});

// How a clipboard owner can answer: the one who pastes sees a picture once, whatever came before.
const PASTE_OWNERS = [
  {
    name: 'an owner that served once and left, then a live one',
    own: async (png) => {
      const once = owner(['-loops', '1'], png);
      await until(() => clipboardTargets().includes('image/png'));
      execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { env: app.env, timeout: 10000, stdio: ['ignore', 'ignore', 'ignore'] });
      await until(() => once.exitCode !== null);
      return owner([], png);
    },
  },
  {
    name: 'a live owner slow to answer while Ctrl+V is pressed twice',
    own: (png) => owner([], png),
    hold: true,
  },
];

function owner(extra, png) {
  const proc = spawn('xclip', ['-quiet', ...extra, '-selection', 'clipboard', '-t', 'image/png', '-i', png], { env: app.env, stdio: 'ignore' });
  app.procs.push(proc);
  return proc;
}

test('one image paste inserts one picture and writes one file, whatever the clipboard owners do', async () => {
  await focusWindow(app);
  // A large screenshot, made smaller on the way in: the paste takes its time, as a real one does.
  await inPage("Object.assign(state.settings, { imageCompress: 'webp', imageMaxWidth: 1920, imageQuality: 0.85 });");
  for (const c of PASTE_OWNERS) {
    fs.rmSync(app.path('notes/assets'), { recursive: true, force: true });
    await setText('# Doc\n\n');
    const live = await c.own(app.path('src/wide.png'));
    await until(() => clipboardTargets().includes('image/png'));
    await app.run(`editorEl().focus(); window.__pastes = 0;
      if (!window.__pasteCount) document.addEventListener('paste', () => window.__pastes++, window.__pasteCount = true);`);
    // A stopped owner holds the page's clipboard read; the keys wait for it, as a user's do.
    if (c.hold) live.kill('SIGSTOP');
    execFileSync('xdotool', ['key', 'ctrl+v'], { env: app.env });
    execFileSync('xdotool', ['key', 'ctrl+v'], { env: app.env });
    if (c.hold) live.kill('SIGCONT');
    await app.waitFor('return window.__pastes === 2 && !pasteInFlight && /!\\[image-/.test(editorValue())');
    const md = await inPage('return editorValue();');
    assert.equal((md.value.match(/!\[image-/g) || []).length, 1, c.name + ': ' + md.value);
    assert.equal(fs.readdirSync(app.path('notes/assets')).length, 1, c.name);
    live.kill();
  }
});

// With the picture kept as it came, what the clipboard offers and the way its bytes take: only a
// true PNG is stored by the native side, unseen by the page's clipboard.
const KEPT_PASTES = [
  { name: 'a PNG', type: 'image/png', file: 'shot.png', pageReads: 0 },
  { name: 'a JPEG alone, which neither side takes, as before', type: 'image/jpeg', file: 'shot.jpg', pageReads: 1, none: true },
  { name: 'a JPEG offered as PNG', type: 'image/png', file: 'shot.jpg', pageReads: 1 },
  { name: 'no picture', type: 'application/x-penlume-test', file: 'shot.png', pageReads: 1, none: true },
];

test('a paste kept as it came: a PNG is stored from the clipboard itself, anything else as before', async () => {
  magick([app.path('src/shot.png'), app.path('src/shot.jpg')]);
  await inPage("state.settings.imageCompress = 'off'; window.__reads = 0; if (!window.__readsCounted) { const read = navigator.clipboard.read.bind(navigator.clipboard); navigator.clipboard.read = () => (window.__reads++, read()); window.__readsCounted = true; }");
  for (const c of KEPT_PASTES) {
    fs.rmSync(app.path('notes/assets'), { recursive: true, force: true });
    await setText('# Doc\n\n');
    const proc = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', c.type, '-i', app.path('src/' + c.file)], { env: app.env, stdio: 'ignore' });
    app.procs.push(proc);
    await until(() => clipboardTargets().includes(c.type));
    await app.run('window.__reads = 0; editorEl().focus();');
    await app.keys([Keys.CTRL, 'v']);
    if (c.none) {
      await waitToast(app, '剪贴板里没有图片');
      assert.ok(!fs.existsSync(app.path('notes/assets')) || !fs.readdirSync(app.path('notes/assets')).length, c.name);
    } else {
      const md = await app.waitFor('const v = editorValue(); return !pasteInFlight && /!\\[image-/.test(v) && v;');
      const stored = /assets\/(image-\d{8}-\d{6}\.png)/.exec(md);
      assert.ok(stored, c.name + ': ' + md);
      assert.ok(fs.readFileSync(app.path('notes/assets/' + stored[1])).equals(fs.readFileSync(app.path('src/' + c.file))), c.name);
    }
    assert.equal((await inPage('return window.__reads;')).value, c.pageReads, c.name);
    proc.kill();
  }
});

test('compression: the width limit, a PNG that WebP cannot beat, GIF untouched, JPEG on white', async () => {
  const webp = await insertFile(app.path('src/wide.png'), { imageCompress: 'webp', imageMaxWidth: 1920, imageQuality: 0.85 });
  assert.match(webp, /!\[wide\]\(assets\/wide\.webp\)/);
  const info = execFileSync('webpinfo', [app.path('notes/assets/wide.webp')], { encoding: 'utf8' });
  assert.match(info, /Width: 1920/);
  assert.match(info, /Height: 960/);

  const kept = await insertFile(app.path('src/checker.png'), { imageCompress: 'webp', imageMaxWidth: 0 });
  assert.match(kept, /!\[checker\]\(assets\/checker\.png\)/);
  assert.ok(fs.readFileSync(app.path('notes/assets/checker.png')).equals(fs.readFileSync(app.path('src/checker.png'))));

  const gif = await insertFile(app.path('src/anim.gif'), { imageCompress: 'jpeg', imageMaxWidth: 10 });
  assert.match(gif, /!\[anim\]\(assets\/anim\.gif\)/);
  assert.ok(fs.readFileSync(app.path('notes/assets/anim.gif')).equals(fs.readFileSync(app.path('src/anim.gif'))));

  // An encoder answering another format gives nothing: the picture stays as it came.
  await inPage("window.__encodeWebp = window.api.encodeWebp; window.api.encodeWebp = async () => new Uint8Array(await window.api.readBinary(args[0]));", [app.path('src/shot.png')]);
  const refused = await insertFile(app.path('src/wide.png'), { imageCompress: 'webp', imageMaxWidth: 1920 });
  await inPage('window.api.encodeWebp = window.__encodeWebp;');
  assert.match(refused, /!\[wide\]\(assets\/wide\.png\)/);
  assert.ok(fs.readFileSync(app.path('notes/assets/wide.png')).equals(fs.readFileSync(app.path('src/wide.png'))));

  const jpeg = await insertFile(app.path('src/clear.png'), { imageCompress: 'jpeg', imageMaxWidth: 0, imageQuality: 0.95 });
  assert.match(jpeg, /!\[clear\]\(assets\/clear\.jpg\)/);
  const out = app.path('notes/assets/clear.jpg');
  assert.equal(identify(out, '%m %wx%h'), 'JPEG 400x300');
  const corner = execFileSync('convert', [out, '-format', '%[fx:int(255*p{50,50}.r)],%[fx:int(255*p{50,50}.g)],%[fx:int(255*p{50,50}.b)]', 'info:'], { encoding: 'utf8' });
  assert.deepEqual(corner.split(',').map(Number).map((c) => c > 245), [true, true, true]);
});

// Pictures dropped onto the window are files already: the native side copies them by path, and
// their bytes come into the page only to be re-encoded.
test('pictures inserted as a document is shown land at the caret in order, unsaved at once, in the draft, and one undo takes them back', async () => {
  const text = '# Doc\n\nbefore after\n';
  // Opened afresh and the pictures inserted in the same turn: before the first paint.
  const r = await inPage(
    `Object.assign(activeTab, { content: args[0], saved: args[0], normalized: false, dirty: false, scrollTop: 0 });
     loadTab(activeTab);
     state.settings.imageCompress = 'off';
     const node = [...editorEl().querySelectorAll('p')].find((p) => p.textContent === 'before after').firstChild;
     const caret = document.createRange();
     caret.setStart(node, 'before '.length);
     getSelection().removeAllRanges();
     getSelection().addRange(caret);
     const bytes = await window.api.readBinary(args[1]);
     await insertImages(['p1.png', 'p2.png', 'p3.png'].map((name) => new File([bytes], name, { type: 'image/png' })));
     return { dirty: activeTab.dirty, title: document.body.classList.contains('dirty') };`,
    [text, app.path('src/shot.png')]
  );
  assert.ok(!r.error, r.error);
  assert.deepEqual(r.value, { dirty: true, title: true });
  const md = await app.waitFor('return knownText.tab === activeTab && knownText.edits === editCount() && editorValue()');
  const refs = /^# Doc\n\nbefore (!\[p1\]\(assets\/p1(?:-\d+)?\.png\)!\[p2\]\(assets\/p2(?:-\d+)?\.png\)!\[p3\]\(assets\/p3(?:-\d+)?\.png\))after\n$/.exec(md);
  assert.ok(refs, md);
  const draftHolds = (part) => drafts(app.dataDir).some((f) => fs.readFileSync(path.join(app.dataDir, 'drafts', f), 'utf8').includes(part));
  await until(() => draftHolds(refs[1]));

  await app.waitFor('return vditor.vditor.undo.ir.undoStack.length >= 2');
  await app.run('editorEl().focus()');
  await app.keys([Keys.CTRL, 'z']);
  await app.waitFor('return editorValue() === arguments[0] && !activeTab.dirty', { args: [text] });
});

// Pictures are stored side by side, but those the native side could number alike go one after
// another, in order: the bytes on disk tell which picture got which name.
test('pictures whose stored names could meet are named in the given order, each reference showing its own bytes', async () => {
  fs.rmSync(app.path('notes/assets'), { recursive: true, force: true });
  await setText('');
  const names = ['same.png', 'same.png', 'same-1.png', 'a b.png', 'a_b.png', 'other.png'];
  const sources = ['red', 'green', 'blue', 'yellow', 'purple', 'orange'].map((colour) => {
    const file = app.path(`src/${colour}.png`);
    magick(['-size', '8x8', 'xc:' + colour, file]);
    return file;
  });
  const r = await inPage(
    `state.settings.imageCompress = 'off';
     const files = await Promise.all(args[0].map(async (p, k) => new File([await window.api.readBinary(p)], args[1][k], { type: 'image/png' })));
     await insertImages(files);
     return editorValue().trim();`,
    [sources, names]
  );
  assert.ok(!r.error, r.error);
  const stored = ['same.png', 'same-1.png', 'same-1-1.png', 'a_b.png', 'a_b-1.png', 'other.png'];
  const alts = ['same', 'same', 'same-1', 'a b', 'a_b', 'other'];
  assert.equal(r.value, stored.map((name, k) => `![${alts[k]}](assets/${name})`).join(''));
  stored.forEach((name, k) => assert.ok(fs.readFileSync(app.path('notes/assets/' + name)).equals(fs.readFileSync(sources[k])), name));
});

// A document just shown has its caret between blocks: the kit would draw the whole document again
// around an insert there.
test('pictures inserted between blocks get a paragraph of their own; the blocks around it stay as drawn', async () => {
  const text = '# Doc\n\none\n\ntwo\n';
  await setText(text);
  const r = await inPage(
    `state.settings.imageCompress = 'off';
     const root = editorEl();
     const before = [...root.children];
     const caret = document.createRange();
     caret.setStart(root, 1);
     getSelection().removeAllRanges();
     getSelection().addRange(caret);
     const bytes = await window.api.readBinary(args[0]);
     await insertImages([new File([bytes], 'mid.png', { type: 'image/png' })]);
     return { kept: before.map((el) => el.isConnected), blocks: root.children.length };`,
    [app.path('src/shot.png')]
  );
  assert.ok(!r.error, r.error);
  assert.deepEqual(r.value, { kept: [true, true, true], blocks: 4 });
  const md = await app.waitFor('return knownText.tab === activeTab && knownText.edits === editCount() && editorValue()');
  assert.match(md, /^# Doc\n\n!\[mid\]\(assets\/mid(?:-\d+)?\.png\)\n\none\n\ntwo\n$/);
});

test('dropped pictures are stored from their paths; only a re-encoded one is read into the page', async () => {
  const cases = [
    { file: 'src/shot.png', settings: { imageCompress: 'off' }, ext: 'png', same: true, read: 0 },
    { file: 'src/anim.gif', settings: { imageCompress: 'webp', imageMaxWidth: 10 }, ext: 'gif', same: true, read: 0 },
    { file: 'src/checker.png', settings: { imageCompress: 'webp', imageMaxWidth: 0 }, ext: 'png', same: true, read: 1 },
    { file: 'src/wide.png', settings: { imageCompress: 'webp', imageMaxWidth: 1920 }, ext: 'webp', same: false, read: 1 },
  ];
  for (const c of cases) {
    await setText('');
    const r = await inPage(
      `Object.assign(state.settings, args[1]);
       const read = window.api.readBinary;
       const calls = { read: 0, bytes: 0 };
       window.api.readBinary = (...a) => { calls.read++; return read(...a); };
       const save = window.api.saveImage;
       window.api.saveImage = (...a) => { calls.bytes++; return save(...a); };
       try {
         await tbOnDrop({ paths: [args[0]], position: null });
       } finally {
         window.api.readBinary = read;
         window.api.saveImage = save;
       }
       return { md: editorValue().trim(), calls };`,
      [app.path(c.file), c.settings]
    );
    assert.ok(!r.error, r.error);
    const name = path.basename(c.file).replace(/\.[a-z]+$/, '');
    const m = new RegExp(`^!\\[${name}\\]\\(assets/(${name}(?:-\\d+)?\\.${c.ext})\\)$`).exec(r.value.md);
    assert.ok(m, c.file + ': ' + r.value.md);
    assert.deepEqual(r.value.calls, { read: c.read, bytes: c.same ? 0 : 1 }, c.file);
    const stored = fs.readFileSync(app.path('notes/assets/' + m[1]));
    assert.equal(stored.equals(fs.readFileSync(app.path(c.file))), c.same, c.file);
  }

  // A dropped picture that is no readable file stops the drop before anything is stored.
  await setText('');
  const before = fs.readdirSync(app.path('notes/assets')).sort();
  const gone = await inPage('await tbOnDrop({ paths: args, position: null }); return editorValue().trim();',
    [app.path('src/shot.png'), app.path('src/gone.png')]);
  assert.equal(gone.value, '');
  assert.deepEqual(fs.readdirSync(app.path('notes/assets')).sort(), before);
});

test('the image menu: zoom picks the second of two, copy puts the same picture on the clipboard', async () => {
  fs.copyFileSync(app.path('src/shot.png'), app.path('notes/assets/same.png'));
  await setText('# Doc\n\n![one](assets/same.png)\n\n![two](assets/same.png "t")\n');
  await app.waitFor("return editorEl().querySelectorAll('img').length === 2 && [...editorEl().querySelectorAll('img')].every((i) => i.complete && i.naturalWidth > 0)");
  await inPage("zoomImage(editorEl().querySelectorAll('img')[1], 50);");
  const md = await app.run('return editorValue()');
  assert.equal(md, '# Doc\n\n![one](assets/same.png)\n\n<img src="assets/same.png" alt="two" style="zoom:50%;" />\n');

  const copied = await inPage("await copyImage(editorEl().querySelector('img')); return document.querySelector('.toast').textContent;");
  assert.equal(copied.value, '已复制图片');
  const png = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { env: app.env, timeout: 10000 });
  const file = app.path('copied.png');
  fs.writeFileSync(file, png);
  assert.equal(identify(file, '%m %wx%h'), 'PNG 120x80');

  // A refused upload says why, and its waiting notice does not stay.
  const failed = await inPage(
    `state.settings.uploadMode = 'picgo';
     const keep = window.api.uploadImage;
     window.api.uploadImage = () => Promise.reject(new Error('连接被拒绝'));
     await uploadOneImage(editorEl().querySelector('img'));
     window.api.uploadImage = keep;
     return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`
  );
  assert.deepEqual(failed.value, ['上传失败：连接被拒绝']);
  assert.equal(await app.run('return editorValue()'), md);
});

test('a "file:" image shows in the editor and saves as written', async () => {
  const url = 'file://' + app.path('src/shot.png').split('/').map(encodeURIComponent).join('/');
  const text = '# Doc\n\n![far](' + url + ')\n\n![odd](file:///tmp/%E4%zz.png)\n';
  await setText(text);
  await app.waitFor("const i = editorEl().querySelector('img'); return !!i && i.complete && i.naturalWidth === 120");
  await inPage('await saveDoc();');
  assert.equal(fs.readFileSync(app.path('notes/doc.md'), 'utf8'), text);
});
