'use strict';
// Opening, saving, drafts, the session and closing, walked as a user would in the real window.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, startWindowManager, minimizeWindow, Keys } = require('./harness');
const {
  started, typeText, settled, modalShown, clickButton, waitToast, editorPid, waitGone, carriedData, drafts,
  docFolder, sleep,
} = require('./editor_support');

const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };
const ascii = (s) => Buffer.from(s, 'latin1');

async function waitFile(file, want, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (fs.existsSync(file) && fs.readFileSync(file).equals(want)) return;
    await sleep(100);
  }
  assert.deepEqual(fs.existsSync(file) ? fs.readFileSync(file) : null, want);
}

// A stored draft holds the text.
function draftHolds(dataDir, text) {
  return drafts(dataDir).some((name) => {
    try {
      return fs.readFileSync(path.join(dataDir, 'drafts', name), 'utf8').includes(text);
    } catch {
      return false; // replaced while being read
    }
  });
}

// The window's own close request, as the system's close button sends it.
const requestClose = (app) => app.run('window.__PENLUME__.window.close()');

test('a new document typed into and saved with Ctrl+S holds exactly the text', async () => {
  const app = await launch({ settings: {} });
  try {
    await started(app);
    await app.keys([Keys.CTRL, 'n']);
    await app.waitFor('return tabs.length === 2 && !activeTab.isHelp');
    await typeText(app, 'A first paragraph, typed.');
    app.answerDialogs([app.path('first.md')]);
    await app.keys([Keys.CTRL, 's']);
    await app.waitFor('return document.querySelector(".toast") && document.querySelector(".toast").textContent === "已保存"');
    assert.equal(app.read('first.md').toString(), 'A first paragraph, typed.\n');
    assert.deepEqual(await app.run('return [tabName(activeTab), activeTab.dirty]'), ['first.md', false]);
    // The first line is the suggested name as it stands, its full stop included.
    assert.equal(app.askedDialogs()[0].options.defaultPath, path.join(app.home, 'A first paragraph, typed..md'));
  } finally {
    await app.close();
  }
});

test('gb18030 with CR LF and UTF-16LE with a mark keep their bytes except the edit', async () => {
  const gb = (tail) => Buffer.concat([ascii('# '), Buffer.from([0xd6, 0xd0, 0xce, 0xc4]), ascii(`\r\n\r\nline two${tail}\r\n`)]);
  const u16 = (tail) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(`# 标题\n\nsecond line${tail}\n`, 'utf16le')]);
  const app = await launch({ settings: QUIET, files: { 'gb.md': gb(''), 'u16.md': u16('') }, args: ['gb.md', 'u16.md'] });
  try {
    await started(app);
    for (const [name, edit, want] of [['gb.md', 'X', gb('X')], ['u16.md', 'Y', u16('Y')]]) {
      await app.run('activateTab(tabs.find((t) => tabName(t) === arguments[0]))', [name]);
      assert.equal(await app.run('return activeTab.dirty'), false, name);
      await typeText(app, edit);
      await app.keys([Keys.CTRL, 's']);
      await waitFile(app.path(name), want);
    }
  } finally {
    await app.close();
  }
});

test('text typed before the process is killed comes back at the next start', async () => {
  const docs = docFolder();
  const doc = path.join(docs, 'saved.md');
  fs.writeFileSync(doc, 'Saved text.\n');
  const app = await launch({ settings: QUIET, args: [doc] });
  let carried;
  try {
    await started(app);
    // Typing starts once the start's session is stored, so the draft is one the session does not know.
    const settings = path.join(app.dataDir, 'settings.json');
    await app.waitFor('return true');
    for (let end = Date.now() + 10000; Date.now() < end; await sleep(100)) {
      const stored = JSON.parse(fs.readFileSync(settings, 'utf8')).session;
      if (stored && stored.tabs && stored.tabs.length === 1) break;
    }
    await typeText(app, ' Typed later.');
    // Killed once the draft delay has passed (3 s here; longer only on a machine too slow to
    // have written the draft by then).
    await sleep(3000);
    for (let end = Date.now() + 10000; Date.now() < end && !draftHolds(app.dataDir, 'Typed later.'); ) await sleep(100);
    process.kill(editorPid(app), 'SIGKILL');
    carried = carriedData(app);
  } finally {
    await app.close();
  }
  const next = await launch({ settings: null, files: carried });
  try {
    await started(next);
    const tab = await next.run('return [tabs.length, activeTab.filePath, vditor.getValue(), activeTab.dirty, activeTab.recovered]');
    assert.deepEqual(tab, [1, doc, 'Saved text. Typed later.\n', true, true]);
    await waitToast(next, '已恢复 1 个上次未保存的文档');
    assert.equal(fs.readFileSync(doc, 'utf8'), 'Saved text.\n');
  } finally {
    await next.close();
    fs.rmSync(docs, { recursive: true, force: true });
  }
});

test('closing with two unsaved tabs asks once for all; cancel keeps the window, discard leaves no drafts', async () => {
  const app = await launch({ settings: QUIET, files: { 'a.md': 'A.\n', 'b.md': 'B.\n' }, args: ['a.md', 'b.md'] });
  try {
    await started(app);
    for (const i of [0, 1]) {
      await app.run('activateTab(tabs[arguments[0]])', [i]);
      await typeText(app, ' changed');
    }
    await app.waitFor('return true', { timeout: 100 });
    const end = Date.now() + 10000;
    while (drafts(app.dataDir).length < 2 && Date.now() < end) await sleep(100);
    assert.equal(drafts(app.dataDir).length, 2);

    await requestClose(app);
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.deepEqual(await modalShown(app), {
      title: '有 2 个文档的修改尚未保存，是否保存？',
      buttons: ['全部保存', '全部不保存', '取消'],
    });
    assert.equal(await app.run('return document.querySelector(".modal-mask .modal-detail").innerText'), '“a.md”、“b.md”\n如果不保存，你的修改将会丢失。');
    await clickButton(app, '取消');
    assert.equal(await app.run('return !!document.querySelector(".modal-mask")'), false);
    assert.equal(await app.run('return tabs.length'), 2);

    const pid = editorPid(app);
    await requestClose(app);
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    await clickButton(app, '全部不保存');
    assert.equal(await waitGone(pid), true);
    assert.deepEqual(drafts(app.dataDir), []);
    assert.equal(app.read('a.md').toString(), 'A.\n');
  } finally {
    await app.close();
  }
});

test('with hot exit an unsaved untitled tab closes without a question and comes back', async () => {
  const app = await launch({ settings: { ...QUIET, hotExit: true } });
  let carried;
  try {
    await started(app);
    await typeText(app, 'Kept for later.');
    await settled(app);
    const pid = editorPid(app);
    await requestClose(app);
    assert.equal(await waitGone(pid), true);
    carried = carriedData(app);
  } finally {
    await app.close();
  }
  const next = await launch({ settings: null, files: carried });
  try {
    await started(next);
    const tab = await next.run('return [tabs.length, activeTab.filePath, vditor.getValue(), activeTab.dirty]');
    assert.deepEqual(tab, [1, null, 'Kept for later.\n', true]);
  } finally {
    await next.close();
  }
});

test('with hot exit, drafts that cannot be written turn the close into the question', async () => {
  // A file where the drafts folder belongs makes every draft write fail.
  const app = await launch({ settings: { ...QUIET, hotExit: true }, files: { 'home/.config/Penlume/drafts': 'not a folder' } });
  try {
    await started(app);
    await typeText(app, 'Nowhere to keep this.');
    await settled(app);
    await requestClose(app);
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.deepEqual(await modalShown(app), { title: '是否保存对 “未命名” 的修改？', buttons: ['保存', '不保存', '取消'] });
    await clickButton(app, '取消');
    assert.deepEqual(await app.run('return [tabs.length, vditor.getValue()]'), [1, 'Nowhere to keep this.\n']);
  } finally {
    await app.close();
  }
});

test('autosave writes a saved document after typing stops, and never an untitled one', async () => {
  const app = await launch({ settings: { ...QUIET, autoSave: true }, files: { 'auto.md': 'Auto.\n' }, args: ['auto.md'] });
  try {
    await started(app);
    await typeText(app, ' More.');
    await waitFile(app.path('auto.md'), Buffer.from('Auto. More.\n'));
    await app.waitFor('return /^已自动保存 \\d\\d:\\d\\d$/.test(document.querySelector("#sb-saved").textContent)');
    // A quiet save that autosave did not make (a sync's or an export's) claims no autosave.
    await app.run('setAutoSave(false)');
    await typeText(app, ' Quiet.');
    await app.run('return saveAllQuiet()');
    await waitFile(app.path('auto.md'), Buffer.from('Auto. More. Quiet.\n'));
    assert.equal(await app.run('return document.querySelector("#sb-saved").textContent'), '已保存');
    await app.run('setAutoSave(true)');

    await app.keys([Keys.CTRL, 'n']);
    await typeText(app, 'Untitled words.');
    await sleep(3000);
    assert.deepEqual(app.askedDialogs(), []);
    assert.deepEqual(await app.run('return [activeTab.filePath, activeTab.dirty]'), [null, true]);
  } finally {
    await app.close();
  }
});

test('the registry runs commands named by menu events and ignores unknown ones', async () => {
  const app = await launch({ settings: QUIET });
  try {
    await started(app);
    await app.run('window.api.emitLocal("menu", "new"); window.api.emitLocal("menu", "no-such-command")');
    assert.equal(await app.run('return tabs.length'), 2);
  } finally {
    await app.close();
  }
});

test('the file keys open, close and reopen documents', async () => {
  const app = await launch({ settings: QUIET, files: { 'one.md': 'One.\n', 'two.md': 'Two.\n' } });
  try {
    await started(app);
    app.answerDialogs([[app.path('one.md'), app.path('two.md')]]);
    await app.keys([Keys.CTRL, 'o']);
    // The pristine untitled tab gives its place to the last document; the first opens beside it.
    await app.waitFor('return tabs.length === 2 && tabName(activeTab) === "two.md"');
    assert.deepEqual(await app.run('return tabs.map(tabName)'), ['two.md', 'one.md']);
    assert.equal(app.askedDialogs()[0].options.multiple, true);

    await app.keys([Keys.CTRL, 'w']);
    await app.waitFor('return tabs.length === 1');
    assert.equal(await app.run('return tabName(activeTab)'), 'one.md');
    await app.keys([Keys.CTRL, Keys.SHIFT, 't']);
    await app.waitFor('return tabs.length === 2');
    assert.deepEqual(await app.run('return [tabName(activeTab), vditor.getValue()]'), ['two.md', 'Two.\n']);
  } finally {
    await app.close();
  }
});

test('while a dialog is open only Ctrl+S goes through, and Esc closes the dialog', async () => {
  const app = await launch({ settings: QUIET, files: { 'm.md': 'M.\n' }, args: ['m.md'] });
  try {
    await started(app);
    await typeText(app, ' edit');
    await app.run('openModal({ title: "x", body: "" })');
    for (const key of [[Keys.CTRL, 'n'], [Keys.CTRL, 'w'], [Keys.CTRL, 'o']]) await app.keys(key);
    await app.keys([Keys.CTRL, 's']);
    await waitFile(app.path('m.md'), Buffer.from('M. edit\n'));
    assert.equal(await app.run('return tabs.length'), 1);
    assert.deepEqual(app.askedDialogs(), []);
    await app.keys([Keys.ESC]);
    assert.equal(await app.run('return !!document.querySelector(".modal-mask")'), false);
  } finally {
    await app.close();
  }
});

test('Save As moves the tab to the new path and leaves the old file alone', async () => {
  const app = await launch({ settings: QUIET, files: { 'orig.md': 'Original.\n' }, args: ['orig.md'] });
  try {
    await started(app);
    await typeText(app, ' Changed.');
    app.answerDialogs([app.path('copy')]);
    await app.keys([Keys.CTRL, Keys.SHIFT, 's']);
    await waitFile(app.path('copy.md'), Buffer.from('Original. Changed.\n'));
    // The file is on disk before the page has taken the answer in.
    await app.waitFor('return activeTab.filePath === arguments[0] && !activeTab.dirty', { args: [app.path('copy.md')] });
    assert.equal(app.read('orig.md').toString(), 'Original.\n');
    assert.equal(app.askedDialogs()[0].options.defaultPath, app.path('orig.md'));
    assert.deepEqual(await app.run('return [activeTab.filePath, activeTab.dirty, tabs.length]'), [app.path('copy.md'), false, 1]);
  } finally {
    await app.close();
  }
});

test('losing the window focus saves a changed document at once when autosave is on', async () => {
  const app = await launch({ settings: { ...QUIET, autoSave: true }, files: { 'blur.md': 'Before.\n' }, args: ['blur.md'] });
  try {
    await startWindowManager(app);
    await started(app);
    await app.waitFor('return document.hasFocus()');
    // Changed the way the kit's late input callback leaves it: no autosave timer is running,
    // so only the focus loss can write the file.
    await app.run('vditor.setValue("After.\\n")');
    await minimizeWindow(app);
    await waitFile(app.path('blur.md'), Buffer.from('After.\n'));
    await app.waitFor('return !activeTab.dirty');
  } finally {
    await app.close();
  }
});
