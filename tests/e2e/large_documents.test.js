'use strict';
// Large documents and the editor's start, as a user meets them: the unsaved state follows every key
// and every undo, a save writes exactly the document's bytes, counts come from the page's worker,
// and keys typed before the editor is ready are not lost.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch, Keys } = require('./harness');
const { started, typeAtCaret, typeText, windowTitle, drafts, sleep, clickButton } = require('./editor_support');

const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };
const BACKSPACE = '\uE003';
// Characters that JSON escapes or that a careless byte path breaks, in a text long enough for source mode.
const LINE = 'Line with "quotes", \\back\\slashes\\, a\ttab, \u0001 a control, 中文, 😀 and </script>.\n';
const BIG = LINE.repeat(Math.ceil(420000 / LINE.length));

const caretAt = (app, offset) =>
  app.run('const el = editorEl(); el.focus(); el.setSelectionRange(arguments[0], arguments[0]);', [offset]);

async function waitFile(file, want, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (fs.existsSync(file) && fs.readFileSync(file).equals(want)) return;
    await sleep(100);
  }
  assert.ok(fs.readFileSync(file).equals(want), `${path.basename(file)} holds exactly the expected bytes`);
}

test('in source mode the unsaved state follows each key, undo back to the saved text and a save', { timeout: 120000 }, async () => {
  const app = await launch({ settings: QUIET, files: { 'big.md': BIG }, args: ['big.md'] });
  try {
    await started(app);
    assert.deepEqual(await app.run('return [isSV(), activeTab.dirty]'), [true, false]);
    const middle = BIG.indexOf('Line', BIG.length / 2);

    await caretAt(app, middle);
    await app.run('window.__inputs = 0; editorEl().addEventListener("input", () => window.__inputs++);');
    await typeAtCaret(app, 'Q');
    await app.waitFor('return activeTab.dirty');
    assert.equal(await windowTitle(app), '● big.md - Penlume');
    assert.equal(await app.run('return window.__inputs'), 1, 'one input event for one key, as a text area raises');

    await app.keys([BACKSPACE]);
    await app.waitFor('return !activeTab.dirty');
    assert.equal(await windowTitle(app), 'big.md - Penlume');

    // Undo steps back to the loaded text, whatever the grouping of the keys on a busy machine.
    await typeAtCaret(app, 'abc');
    await app.waitFor('return activeTab.dirty');
    for (let i = 0; i < 4 && (await app.run('return activeTab.dirty')); i++) {
      await app.keys([Keys.CTRL, 'z']);
      await sleep(100);
    }
    assert.deepEqual(await app.run('return [activeTab.dirty, editorEl().value === arguments[0]]', [BIG]), [false, true]);

    // After a save the saved text is the baseline: deleting the key makes the tab unsaved, typing it again clean.
    await caretAt(app, middle);
    await typeAtCaret(app, 'S');
    await app.keys([Keys.CTRL, 's']);
    await app.waitFor('return !activeTab.dirty', { timeout: 30000 });
    await app.keys([BACKSPACE]);
    await app.waitFor('return activeTab.dirty');
    await typeAtCaret(app, 'S');
    await app.waitFor('return !activeTab.dirty');
  } finally {
    await app.close();
  }
});

test('a save of a large document from the page writes exactly its bytes, in its encoding and line ends', { timeout: 120000 }, async () => {
  const utf16 = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text.replace(/\n/g, '\r\n'), 'utf16le')]);
  // Past 2 MiB the text crosses to the native side in pieces.
  const HUGE = LINE.repeat(Math.ceil((5 << 20) / Buffer.byteLength(LINE)));
  const cases = [
    ['utf8.md', BIG, (text) => Buffer.from(text)],
    ['utf16.md', BIG, utf16],
    ['pieces.md', HUGE, (text) => Buffer.from(text)],
  ];
  const app = await launch({ settings: QUIET, files: Object.fromEntries(cases.map(([name, text, encode]) => [name, encode(text)])), args: cases.map((c) => c[0]) });
  try {
    await started(app);
    for (const [name, text, encode] of cases) {
      await app.run('activateTab(tabs.find((t) => tabName(t) === arguments[0]))', [name]);
      await app.waitFor('return isSV() && !activeTab.dirty');
      await caretAt(app, text.length - 1);
      await typeAtCaret(app, 'Z');
      await app.keys([Keys.CTRL, 's']);
      await waitFile(app.path(name), encode(text.slice(0, -1) + 'Z\n'));
      await app.waitFor('return !activeTab.dirty');
    }
  } finally {
    await app.close();
  }
});

test('a 2 GB document is refused before it is read, the reason shown, and the editor goes on', async () => {
  const app = await launch({ settings: QUIET, files: { 'note.md': '# Note\n\nfirst line\n', 'huge.md': '' }, args: ['note.md'] });
  try {
    await started(app);
    fs.truncateSync(app.path('huge.md'), 2 * 1024 ** 3); // sparse, as `truncate -s 2G` makes it
    app.answerDialogs([app.path('huge.md')]);
    await app.keys([Keys.CTRL, 'o']);
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.deepEqual(
      await app.run(`const m = document.querySelector('.modal-mask');
        return [m.querySelector('.modal-title').textContent, m.querySelector('.modal-detail').textContent];`),
      ['打开失败', '打开失败：文件太大（2.0 GB），只能打开 64 MB 以内的文档']
    );
    await clickButton(app, '确定');
    await app.waitFor('return !document.querySelector(".modal-mask")');
    assert.deepEqual(await app.run('return tabs.map(tabName)'), ['note.md']);

    await typeText(app, ' still here');
    await app.keys([Keys.CTRL, 's']);
    await waitFile(app.path('note.md'), Buffer.from('# Note\n\nfirst line still here\n'));
    const recent = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8')).recent;
    assert.ok(!recent.includes(app.path('huge.md')), 'a refused document is not a recent one');
  } finally {
    await app.close();
  }
});

test('in rich mode a save right after typing and the draft after a pause hold the typed text', async () => {
  const app = await launch({ settings: QUIET, files: { 'note.md': '# Note\n\nfirst line\n' }, args: ['note.md'] });
  try {
    await started(app);
    assert.equal(await app.run('return isSV()'), false);
    // Saved before the kit hands its text over: the save reads the editor, not an older text.
    await typeText(app, ' typed');
    await app.keys([Keys.CTRL, 's']);
    await waitFile(app.path('note.md'), Buffer.from('# Note\n\nfirst line typed\n'));

    await typeText(app, ' more');
    await app.waitFor('return activeTab.dirty');
    const draftHolds = (text) => drafts(app.dataDir).some((f) => fs.readFileSync(path.join(app.dataDir, 'drafts', f), 'utf8').includes(text));
    const end = Date.now() + 20000;
    while (!draftHolds('first line typed more') && Date.now() < end) await sleep(200);
    assert.ok(draftHolds('first line typed more'), 'the draft holds the text typed last');
  } finally {
    await app.close();
  }
});

test('the word count comes from the worker and equals the page\'s own count', async () => {
  const text = '# 标题\n\n中文 and English words, ```code``` [a link](x) ![pic](y.png)\n';
  const app = await launch({ settings: QUIET, files: { 'count.md': text }, args: ['count.md'] });
  try {
    await started(app);
    const want = await app.run('return textStats(vditor.getValue()).words.toLocaleString("zh-CN") + " 字"');
    await app.waitFor('return document.querySelector("#sb-count").textContent === arguments[0]', { args: [want] });
    assert.equal(await app.run('return counting.worker instanceof Worker'), true);
    await typeText(app, ' 两字');
    const after = await app.run('return (textStats(vditor.getValue()).words).toLocaleString("zh-CN") + " 字"');
    assert.notEqual(after, want);
    await app.waitFor('return document.querySelector("#sb-count").textContent === textStats(vditor.getValue()).words.toLocaleString("zh-CN") + " 字"');
  } finally {
    await app.close();
  }
});

test('keys typed as soon as the window shows, while the editor is still starting, arrive in the document', async () => {
  const app = await launch({ settings: QUIET, files: { 'big.md': BIG }, args: ['big.md'] });
  try {
    const end = Date.now() + 30000;
    while (!windowShown(app) && Date.now() < end) await sleep(20);
    // On a busy machine the start's fallback can show the window before the page's own scripts
    // exist; keys are kept from the moment they do.
    await app.waitFor('return typeof openDoc === "function"', { timeout: 30000 });
    // Through the display, as a user's keys come, the moment the window is there.
    execFileSync('xdotool', ['type', '--delay', '20', 'early'], { env: app.env });
    await started(app);
    await app.waitFor('return editorEl().value.includes("early")');
    assert.equal(await app.run('return editorEl().value.split("early").length'), 2, 'typed once');
    await app.waitFor('return activeTab.dirty');
  } finally {
    await app.close();
  }
});

function windowShown(app) {
  try {
    return !!execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'penlume'], { env: app.env, encoding: 'utf8' }).trim();
  } catch {
    return false;
  }
}
